#pragma once
// Which file names a command works with: the final component of a chosen
// name, and the staging name the converter is told to write.

#include <string>
#include <string_view>

#include "platform/PathSeparator.h"

namespace convert {

// Cuts the name down to what follows its last separator. A name without a
// separator, one whose only separator is its first character, and one that
// ends in a separator stay as they are.
void StripPath(std::string& name, char separator = platform::kPathSeparator);

// What a file picker puts into its edit for the file the user chose: the
// bare name when the file lies in the working directory, otherwise the name
// with its folder, relative to the working directory where that is shorter,
// so that the command works on the very file that was chosen.
std::string NameForEdit(const std::string& chosen, char separator = platform::kPathSeparator);

// The CDT text's final component, ended after its first dot with "tzx".
// Throws CommandRefused when the text does not fit the form's buffer.
std::string MakeStagingName(std::string_view cdt_text,
                            char separator = platform::kPathSeparator);

}  // namespace convert
