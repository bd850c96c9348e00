// What only the PostgreSQL backend has: connection URLs and their passwords,
// a pool of connections that outlives a connection the database dropped, and
// source texts longer than a B-tree entry allows.
#include <atomic>
#include <thread>

#include "Fixture.h"
#include "server/PostgresDatabase.h"
#include "server/Records.h"

namespace trd::server::testing {
namespace {

TEST(PostgresUrls, PasswordsNeverReachMessages) {
  EXPECT_EQ(RedactPassword("postgresql://trd:s3cret@db.example:5432/trd"), "postgresql://trd:***@db.example:5432/trd");
  EXPECT_EQ(RedactPassword("postgresql://db.example/trd?user=trd&password=s3cret&sslmode=require"),
            "postgresql://db.example/trd?user=trd&password=***&sslmode=require");
  EXPECT_EQ(RedactPassword("postgresql://trd@db.example/trd"), "postgresql://trd@db.example/trd");
  EXPECT_EQ(RedactPassword("postgresql:///trd?host=/run/pg"), "postgresql:///trd?host=/run/pg");

  // Nothing listens on port 1: the open fails at once, naming the database
  // but not its password.
  try {
    OpenDatabase("postgresql://trd:s3cret@127.0.0.1:1/trd");
    FAIL() << "opened a database nobody serves";
  } catch (const StorageError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("cannot connect to the PostgreSQL database postgresql://trd:***@127.0.0.1:1/trd"),
              std::string::npos)
        << m;
    EXPECT_EQ(m.find("s3cret"), std::string::npos) << m;
  }
}

class Postgres : public ServiceTest {};

TEST_P(Postgres, ConnectionDroppedByTheDatabaseIsReplaced) {
  // The pooled connection's backend is terminated while idle, as a database
  // restart would do; the next request gets a fresh connection.
  std::string pid;
  {
    auto session = service->Storage().Acquire();
    const FieldType text[] = {FieldType::String};
    pid = std::get<std::string>(session->Query("SELECT CAST(pg_backend_pid() AS TEXT)", {}, text).at(0).at(0));
  }
  TestDatabase::Admin("SELECT pg_terminate_backend(" + pid + ", 5000)");  // waits for it to end
  for (int i = 0; i < 3; ++i) ExpectStillServing();
}

TEST_P(Postgres, SessionsRunAtOnceAndWritersTakeTurns) {
  // Two sessions are open at once: a reader is not held up by a writer, and a
  // second writer's Begin waits for the first writer's commit.
  auto a = service->Storage().Acquire();
  auto b = service->Storage().Acquire();
  const FieldType count[] = {FieldType::Float};
  const std::string insert = "INSERT INTO TRDIDIOMA (IDIDIOMA, DSIDIOMA, IDIPROP) VALUES (?, ?, ?)";
  const FieldValue ita[] = {std::string("ITA"), std::string("Italiano"), std::string("ITA")};
  a->Begin();
  a->Execute(insert, ita);
  EXPECT_EQ(std::get<double>(b->Query("SELECT COUNT(*) FROM TRDIDIOMA", {}, count).at(0).at(0)), 3);

  std::atomic<bool> began{false};
  std::string second_failure;
  std::thread writer([&] {
    b->Begin();
    began = true;
    try {
      b->Execute(insert, ita);
    } catch (const DuplicateKeyError& e) {
      second_failure = e.what();
    }
    b->Rollback();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(began.load()) << "a second writer began while the first was open";
  a->Commit();
  writer.join();
  EXPECT_TRUE(began.load());
  EXPECT_NE(second_failure.find("duplicate key"), std::string::npos) << second_failure;
}

INSTANTIATE_TEST_SUITE_P(Backends, Postgres, ::testing::Values(TestBackend::Postgres),
                         [](const auto& info) { return std::string(test::BackendName(info.param)); });

}  // namespace
}  // namespace trd::server::testing
