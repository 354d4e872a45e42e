// What the log pane shows: every line within the pane's visible text area,
// measured in the pane's own font.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "WindowFixture.h"
#include "converter/ConverterContract.h"

namespace {

// Checks that text shown in the log pane is broken into lines that fit its visible width, since
// the pane neither wraps nor scrolls sideways. ExpectEveryLineInView measures the lines in the
// pane's own font against VisibleTextWidth, after a long report and after a converter that could
// not start. WithoutBlanks removes spaces and newlines, so the shown text can be compared with its
// source wherever the breaks fell.
QString WithoutBlanks(QString text) {
    text.remove(' ');
    text.remove('\n');
    return text;
}

class LogPaneTest : public testsupport::WindowFixture {
protected:
    // The room a line has: from the document's left margin to the
    // viewport's right edge, as the pane neither wraps nor scrolls sideways.
    int VisibleTextWidth() const {
        return form->output_win->viewport()->width() -
               static_cast<int>(form->output_win->document()->documentMargin());
    }

    void ExpectEveryLineInView() const {
        const QFontMetrics metrics(form->output_win->font());
        const QTextDocument* document = form->output_win->document();
        // Without wrapping, one block is one line on screen. EXPECT lets the loop go on, so all
        // lines that are too long get reported.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            EXPECT_LE(metrics.horizontalAdvance(block.text()), VisibleTextWidth())
                << block.text().size() << " characters: " << block.text().toStdString();
        }
    }
};

// Even where a font's advances are whole pixels (7 for Lucida Console at 11
// pixels), a line of the column count fits.
TEST_F(LogPaneTest, TheColumnCountFitsThePaneInWholePixelsPerCharacter) {
    const QFontMetricsF metrics(form->output_win->font());
    // Rounded up to whole pixels: an advance of 6.6 counts as 7 for each column, the worst a font
    // with whole-pixel advances can do.
    const double widest = std::ceil(metrics.horizontalAdvance('W'));
    EXPECT_LE(widest * converter::kLogPaneColumns, VisibleTextWidth());
    EXPECT_LE(metrics.horizontalAdvance(QString(converter::kLogPaneColumns, 'W')),
              VisibleTextWidth());
}

TEST_F(LogPaneTest, ALongReportAndALongArgumentLineStayWithinThePane) {
    // A name of 110 letters without a blank forces a break inside a word; the run of 150 x in the
    // report does the same.
    const std::string name(110, 'n');
    form->vocfile->setText(QString::fromStdString(name + ".voc"));
    form->cdtfile->setText("game.cdt");
    WriteFile(name + ".voc", "recording");
    const std::string report =
        "Input '" + name +
        ".voc': 8-bit mono at 44100 Hz, 1 sound, 3 min 12 s.\n"
        "  \"GAME\" (BASIC): 3 of 3 blocks found; record 2 is DAMAGED: 120 of 2048 bytes "
        "16868 are left.\n" +
        std::string(150, 'x') + "\n" +
        "    an indented line that is longer than the pane by a few words at its end, "
        "so it wraps\n"
        "Summary: 1 file.\n";
    WriteFile("fixture_report.txt", report);
    Press(Qt::Key_C, Qt::AltModifier);

    ExpectEveryLineInView();
    const QString shown = form->output_win->toPlainText();
    // Nothing may be lost or added by the breaking: the whole argument line, then the report
    // without its final newline.
    EXPECT_EQ(WithoutBlanks(shown),
              WithoutBlanks(form->buffers().arg_buf.c_str() + QString("\n\n") +
                            QString::fromStdString(report).chopped(1)));
    // The comparison above ignores blanks, so this one makes sure that a short line comes through
    // unbroken.
    EXPECT_TRUE(shown.endsWith("Summary: 1 file.")) << shown.toStdString();
}

TEST_F(LogPaneTest, TheConverterNotStartedLineStaysWithinThePane) {
    // With the program gone from the working directory and PATH pointing at a folder without it,
    // the start has to fail.
    std::filesystem::remove("VOC2TZX");
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    SetEnvironment("PATH", (dir() / "empty").string());
    form->vocfile->setText("game.voc");
    form->cdtfile->setText("game.cdt");
    Press(Qt::Key_C, Qt::AltModifier);
    // Restored before the checks, because a failed ASSERT leaves the test at once.
    SetEnvironment("PATH", saved);

    const QStringList lines = LogLines();
    // The argument line and at least two lines of message, as the message is too long for one.
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith("The converter VOC2TZX.exe could not be started"));
    EXPECT_TRUE(lines.last().endsWith("the search path.")) << lines.join('\n').toStdString();
    ExpectEveryLineInView();
}

}  // namespace
