// What the log pane shows: every line as it was written, one line each,
// with every character in view at the pane's width, and copied as written.

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "converter/ConverterContract.h"

namespace {

std::vector<std::string> Strings(const QStringList& lines) {
    std::vector<std::string> strings;
    for (const QString& line : lines) strings.push_back(line.toStdString());
    return strings;
}

class LogPaneTest : public testsupport::WindowFixture {
protected:
    // The room a line has: the viewport less the document's margins.
    double TextWidth() const {
        return form->output_win->viewport()->width() -
               2 * form->output_win->document()->documentMargin();
    }

    // Every line the pane lays out ends within its width, and nothing lies
    // beside it to scroll to.
    void ExpectEveryCharacterInView() const {
        QTextDocument* document = form->output_win->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            document->documentLayout()->blockBoundingRect(block);  // lays the block out
            const QTextLayout* layout = block.layout();
            ASSERT_NE(layout, nullptr);
            int laid_out = 0;
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                EXPECT_LE(line.x() + line.naturalTextWidth(), TextWidth() + 0.5)
                    << block.text().toStdString();
                laid_out += line.textLength();
            }
            EXPECT_EQ(laid_out, block.length() - 1) << block.text().toStdString();
        }
        EXPECT_EQ(form->output_win->horizontalScrollBar()->maximum(), 0);
    }

    int LinesOnScreen(const QString& text) const {
        QTextDocument* document = form->output_win->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            if (block.text() != text) continue;
            document->documentLayout()->blockBoundingRect(block);
            return block.layout()->lineCount();
        }
        return 0;
    }
};

// The converter wraps its own report to this many characters, which the pane
// shows without a break, even where a font's advances are whole pixels (7
// for Lucida Console at 11 pixels).
TEST_F(LogPaneTest, TheConvertersColumnCountFitsThePaneUnbroken) {
    const QFontMetricsF metrics(form->output_win->font());
    const double widest = std::ceil(metrics.horizontalAdvance('W'));
    EXPECT_LE(widest * converter::kLogPaneColumns, TextWidth());
}

// The argument line is one line, the report comes in pieces of 99
// characters, and what is copied from the pane is what was written: a name
// with blanks is never split with blanks or line breaks of the pane's own.
TEST_F(LogPaneTest, LinesWiderThanThePaneAreShownWholeAndCopiedAsWritten) {
    const std::string name = "recordings from the attic 1984/side a  damaged copy.voc";
    std::filesystem::create_directories("recordings from the attic 1984");
    WriteFile(name, "recording");
    form->vocfile->setText(QString::fromStdString(name));
    form->cdtfile->setText("game.cdt");
    // Wider than the pane, narrower than a piece.
    const std::string input_line = "Input '" + name + "': 8-bit mono at 44100 Hz, 3 min.";
    ASSERT_LT(input_line.size(), 99u);
    const std::string long_line = std::string(150, 'x');
    const std::string blanks_line = "  a line of blanks and words " + std::string(100, '-') + " end";
    WriteFile("fixture_report.txt", input_line + "\n" + long_line + "\n" + blanks_line + "\nSummary: 1 file.\n");
    Press(Qt::Key_C, Qt::AltModifier);

    const std::string arguments =
        "/maxp 20 /diff 30 /pilot 1024 /std 0 /cpc \"" + name + "\" game.tzx";
    ASSERT_EQ(form->buffers().arg_buf, arguments);
    const QStringList expected{QString::fromStdString(arguments),
                               "",
                               QString::fromStdString(input_line),
                               QString::fromStdString(long_line.substr(0, 99)),
                               QString::fromStdString(long_line.substr(99)),
                               QString::fromStdString(blanks_line.substr(0, 99)),
                               QString::fromStdString(blanks_line.substr(99)),
                               "Summary: 1 file."};
    EXPECT_EQ(Strings(LogLines()), Strings(expected));

    ExpectEveryCharacterInView();
    // Wider than the pane, so wrapped softly on screen.
    EXPECT_GT(LinesOnScreen(expected[0]), 1);
    EXPECT_GT(LinesOnScreen(expected[2]), 1);

    form->output_win->selectAll();
    form->output_win->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected.join('\n').toStdString());
}

TEST_F(LogPaneTest, TheConverterNotStartedSentenceIsOneLineInView) {
    std::filesystem::remove("VOC2TZX");
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    SetEnvironment("PATH", (dir() / "empty").string());
    form->vocfile->setText("game.voc");
    form->cdtfile->setText("game.cdt");
    Press(Qt::Key_C, Qt::AltModifier);
    SetEnvironment("PATH", saved);

    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[1].startsWith("The converter VOC2TZX.exe could not be started"));
    EXPECT_TRUE(lines[1].endsWith("the search path.")) << lines[1].toStdString();
    ExpectEveryCharacterInView();
}

}  // namespace
