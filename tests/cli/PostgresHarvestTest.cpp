// A whole harvest through `trd serve` on PostgreSQL stores exactly what the
// same harvest stores on SQLite, and finds it all stored the second time; a
// database that cannot be reached ends `trd serve` at start; a text holding
// U+0000 is skipped alike on both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/ServerProcess.h"
#include "support/StoredRecords.h"
#include "support/TempTree.h"
#include "support/TestDatabase.h"

namespace trd::test {
namespace {

using ::testing::HasSubstr;

const std::string kSamples = std::string(TRD_SOURCE_DIR) + "/samples";

struct Outcome {
  int status;
  std::string out, err;
};

Outcome Harvest(std::vector<std::string> args) {
  args.insert(args.begin(), {TRD_EXE, "harvest", kSamples, "--lang", "POR", "--yes"});
  ChildProcess child(args, {"TRD_SERVER="});
  int status = child.Wait();
  return {status, child.Out(), child.Err()};
}

TEST(PostgresHarvest, SamplesStoreTheSameRecordsAsOnSqlite) {
  if (!TestDatabase::Available(TestBackend::Postgres)) GTEST_SKIP() << TestDatabase::kSkipMessage;
  TestDatabase pg(TestBackend::Postgres);
  TestDatabase lite(TestBackend::Sqlite, TestDatabase::Storage::File);

  Outcome reference = Harvest({"--db", lite.Url(), "--json"});
  ASSERT_EQ(reference.status, 0) << reference.err;

  ServerProcess server({.db = pg.Url()});
  Outcome first = Harvest({"--server", server.Url(), "--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  auto summary = nlohmann::json::parse(first.out);
  EXPECT_EQ(summary["outcome"], "completed");
  EXPECT_EQ(summary["new"], nlohmann::json::parse(reference.out)["new"]);
  EXPECT_EQ(summary["version_stamped"], true);

  auto stored = ReadRecords(pg.Url());
  auto expected = ReadRecords(lite.Url());
  ASSERT_EQ(stored.size(), expected.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].Line(), expected[i].Line());
    EXPECT_EQ(stored[i].translation, expected[i].translation) << stored[i].key;
    EXPECT_EQ(stored[i].state, expected[i].state) << stored[i].key;
  }
  EXPECT_TRUE(ReadVersion(pg.Url()).has_value());

  Outcome second = Harvest({"--server", server.Url()});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr("Novos: 0\n"));
  EXPECT_EQ(ReadRecords(pg.Url()).size(), stored.size());
}

// PostgreSQL's text refuses U+0000, SQLite keeps it: such a text is never
// sent and counts as not translatable on either, on every record path, and
// the rest of its file is stored.
TEST(PostgresHarvest, ATextHoldingNulIsSkippedOnBothBackends) {
  TempTree tree("trd-nul");
  tree.Write("Cli/Src/Nulo.dfm",
             "object frmNulo: TForm\n  object lblNulo: TLabel\n    Caption = 'a'#0'b'\n  end\n"
             "  object lblBom: TLabel\n    Caption = 'Bom dia'\n  end\nend\n");
  std::vector<TestBackend> backends{TestBackend::Sqlite};
  if (TestDatabase::Available(TestBackend::Postgres)) backends.push_back(TestBackend::Postgres);
  for (TestBackend backend : backends) {
    TestDatabase db(backend, TestDatabase::Storage::File);
    ServerProcess server({.db = db.Url()});
    for (const char* path : {"--per-text", "--keep-going", "--one-call-per-text"}) {  // the batch path by default
      SCOPED_TRACE(std::string(backend == TestBackend::Sqlite ? "SQLite " : "PostgreSQL ") + path);
      ChildProcess child({TRD_EXE, "harvest", tree.Path(), "--lang", "POR", "--yes", "--json", "--server",
                          server.Url(), path},
                         {"TRD_SERVER="});
      ASSERT_EQ(child.Wait(), 0) << child.Err();
      auto summary = nlohmann::json::parse(child.Out());
      EXPECT_EQ(summary["texts_seen"], 2);
      EXPECT_EQ(summary["skipped"], 1);
      EXPECT_EQ(summary["already_stored"].get<int>() + summary["new_keys"].get<int>(), 1);
    }
    auto stored = ReadRecords(db.Url());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Line(), "NULO/FRMNULO/LBLBOM/Caption/0=Bom dia");
  }
}

TEST(PostgresHarvest, UnreachableDatabaseEndsServeAtStartNamingIt) {
  // Nothing listens on port 1: refused at once, no cluster needed.
  ChildProcess child({TRD_EXE, "serve", "--db", "postgresql://trd:s3cret@127.0.0.1:1/trd", "--listen", "127.0.0.1:0"},
                     {});
  EXPECT_EQ(child.Wait(), 1);
  EXPECT_THAT(child.Err(), HasSubstr("cannot connect to the PostgreSQL database postgresql://trd:***@127.0.0.1:1/trd"));
  EXPECT_THAT(child.Err(), ::testing::Not(HasSubstr("s3cret")));
  EXPECT_EQ(child.Out(), "");  // never announced that it listens
}

}  // namespace
}  // namespace trd::test
