// The manual page as a reader sees it: groff renders it without a warning,
// and its COMMANDS section shows every row of the README's command tables,
// the words and what they do, in the README's order (the page is made from
// those tables; this is what a fault in the making would break: a word lost,
// a row that roff took for a request, an escape gone wrong).
#include <gtest/gtest.h>

#include <sstream>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

std::string without_backticks(std::string text)
{
    std::erase(text, '`');
    return text;
}

// White space runs as one space: the page is filled and adjusted.
std::string single_spaced(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    for (std::string word; in >> word;)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// "words meaning" for every row of the tables in the README's Commands
// section.
std::vector<std::string> readme_command_rows()
{
    const std::string readme = read_text(TESSALY_SOURCE_DIR "/README.md");
    const size_t begin = readme.find("\n## Commands\n");
    const size_t end = readme.find("\n## ", begin + 1);
    std::istringstream section(readme.substr(begin, end - begin));
    std::vector<std::string> rows;
    for (std::string line; std::getline(section, line);) {
        if (line.size() < 2 || line[0] != '|' || line.find("---") != std::string::npos)
            continue;
        const size_t middle = line.find(" | ");
        const std::string words = line.substr(1, middle - 1);
        const std::string meaning = line.substr(middle + 3, line.size() - middle - 4);
        if (!single_spaced(meaning).empty())
            rows.push_back(single_spaced(without_backticks(words + " " + meaning)));
    }
    return rows;
}

}  // namespace

TEST(ManualPage, ShowsEveryCommandOfTheReadme)
{
    temp_dir work;
    std::string page;
    // Plain ASCII, lines long enough that no row is broken or hyphenated.
    ASSERT_EQ(run_command("GROFF_NO_SGR=1 groff -k -man -Tascii -P-bou -rLL=300n -ww " +
                              shell_quote(TESSALY_BUILD_DIR "/doc/tessaly.1") + " 2>" +
                              shell_quote(work / "warnings"),
                          &page),
              0);
    EXPECT_EQ(read_text(work / "warnings"), "");
    const size_t begin = page.find("\nCOMMANDS\n");
    const size_t end = page.find("\nCONTROL FROM OUTSIDE\n");
    ASSERT_NE(begin, std::string::npos) << page;
    ASSERT_NE(end, std::string::npos) << page;
    const std::string commands = single_spaced(page.substr(begin, end - begin));

    const std::vector<std::string> rows = readme_command_rows();
    ASSERT_GE(rows.size(), 10u) << "the README's tables were not found";
    size_t at = 0;
    for (const std::string& row : rows) {
        const size_t found = commands.find(row, at);
        EXPECT_NE(found, std::string::npos) << "[" << row << "] after " << commands.substr(at, 200);
        if (found != std::string::npos)
            at = found + row.size();
    }
}
