// The message-table generator following the folder READMEs' recipe: a row
// appended to the real catalogue or parser-code table raises the generated
// count with it, and a parser code that names a catalogue id without a row is
// refused with its file and line.

#include <gtest/gtest.h>

#include <string>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::ReadFile;
using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

int CountLines(const std::string& path) {
    int rows = 0;
    for (const std::string& line : kelvo::test::SplitLines(ReadFile(path)))
        if (!line.empty() && line[0] != '#') rows++;
    return rows;
}

struct Tables {
    TempDir dir;
    std::string catalogue = (dir / "msg_catalogue.tsv").string();
    std::string parser = (dir / "parser_codes.tsv").string();
    int catalogueRows = CountLines(KELVO_MSG_CATALOGUE);
    int parserCodes = CountLines(KELVO_PARSER_CODES);
    Tables() {
        WriteFile(catalogue, ReadFile(KELVO_MSG_CATALOGUE));
        WriteFile(parser, ReadFile(KELVO_PARSER_CODES));
    }
    kelvo::test::ToolResult Run(const char* kind) {
        if (std::string(kind) == "catalogue")
            return RunTool({KELVO_PYTHON, KELVO_MSG_GENERATOR, "catalogue", catalogue, (dir / "rows.inc").string()});
        return RunTool({KELVO_PYTHON, KELVO_MSG_GENERATOR, "parser", parser, (dir / "codes.inc").string(), catalogue});
    }
};

TEST(MsgTablesGenerator, AppendedCatalogueRowRaisesTheCount) {
    Tables t;
    WriteFile(t.catalogue, ReadFile(t.catalogue) + std::to_string(t.catalogueRows) +
                               "\t0x44\tA message added at the end\t\t\t\n");
    const auto r = t.Run("catalogue");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(ReadFile(t.dir / "msg_catalogue_count.h").find("MSG_COUNT = " + std::to_string(t.catalogueRows + 1) + ";"),
              std::string::npos);
    EXPECT_NE(ReadFile(t.dir / "rows.inc").find("\"A message added at the end\""), std::string::npos);
}

TEST(MsgTablesGenerator, AppendedParserCodeRaisesTheCount) {
    Tables t;
    const std::string code = std::to_string(t.parserCodes + 1);
    const std::string id = std::to_string(t.catalogueRows);  // the catalogue's next id
    WriteFile(t.parser, ReadFile(t.parser) + code + "\t" + id + "\tnew parser text\n");

    auto r = t.Run("parser");
    EXPECT_NE(r.exitCode, 0);
    const std::string where = "parser_codes.tsv:" + std::to_string(kelvo::test::SplitLines(ReadFile(t.parser)).size());
    EXPECT_NE(r.err.find(where + ": error: catalogue id " + id + " has no row"), std::string::npos) << r.err;

    WriteFile(t.catalogue, ReadFile(t.catalogue) + id + "\t0x44\tShown for the new code\t\t\t\n");
    r = t.Run("parser");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string inc = ReadFile(t.dir / "codes.inc");
    EXPECT_NE(inc.find("#define PARSER_CODE_COUNT " + code + "\n"), std::string::npos);
    EXPECT_NE(inc.find(id + ",  // code " + code), std::string::npos);
    EXPECT_NE(inc.find("\"new parser text\",  // code " + code), std::string::npos);
}

TEST(MsgTablesGenerator, CatalogueIdsMustFollowTheRowIndex) {
    Tables t;
    WriteFile(t.catalogue, ReadFile(t.catalogue) + std::to_string(t.catalogueRows + 1) + "\t0x44\tGap\t\t\t\n");
    const auto r = t.Run("catalogue");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("error: id '" + std::to_string(t.catalogueRows + 1) + "' out of order"), std::string::npos)
        << r.err;
}

}  // namespace
