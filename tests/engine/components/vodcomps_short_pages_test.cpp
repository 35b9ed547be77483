// A small index page that a reader caches as its used bytes alone is never
// written back short: after another session or process changed the index
// under it, and after the reader itself changes it, the answers follow the
// changes and every page on disk holds nothing past its keys but the zeros
// a new page starts with. A reader's short run of rows is read through a
// scratch rather than a run buffer: the rows it caches follow the same
// changes.

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace vodcomps_short_pages_test {

class ShortPagesTest : public DemoComponentsTest {
protected:
    // The bytes of Demo's files named T.* that hold index pages: a block
    // file whose blocks start at 8,192 and are 4,096 bytes each.
    std::vector<std::string> IndexFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(DemoPath())) {
            const std::string name = entry.path().filename().string();
            const auto size = entry.file_size();
            if (name.rfind("T.", 0) == 0 && size > 8192 && (size - 8192) % 4096 == 0) {
                std::ifstream in(entry.path(), std::ios::binary);
                files.emplace_back(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
            }
        }
        return files;
    }

    // Every page of T's index file holds only zeros past its first kKeyBytes
    // bytes: T's keys take far fewer, and the file was built of new pages.
    void ExpectPageTailsZero() {
        constexpr size_t kKeyBytes = 1024;
        const std::vector<std::string> files = IndexFiles();
        ASSERT_FALSE(files.empty());
        for (const std::string& file : files)
            for (size_t page = 8192; page + 4096 <= file.size(); page += 4096)
                for (size_t at = page + kKeyBytes; at < page + 4096; ++at)
                    ASSERT_EQ(file[at], '\0') << "page at " << page << ", byte " << at - page;
    }

    void Run(bool forked) {
        TVODDatabase& db = DemoDatabase(0);
        db.Execute("CREATE TABLE T (ID INTEGER NOT NULL, A INTEGER, PRIMARY KEY (ID))");
        db.Execute("CREATE INDEX ByA ON T (A)");
        for (int i = 1; i <= 4; ++i)
            db.Execute("INSERT INTO T VALUES (" + std::to_string(i) + ", " +
                       std::to_string(i * 10) + ")");
        // The reader's look-ups cache both small pages.
        EXPECT_EQ(QueryRows("SELECT ID FROM T WHERE A = 30"), std::vector<std::string>{"3"});
        EXPECT_EQ(QueryRows("SELECT A FROM T WHERE ID = 2"), std::vector<std::string>{"20"});

        RunAsOtherWriter(forked, "INSERT INTO T VALUES (5, 50)");
        RunAsOtherWriter(forked, "UPDATE T SET A = 35 WHERE ID = 3");
        EXPECT_EQ(QueryRows("SELECT ID FROM T WHERE A = 50"), std::vector<std::string>{"5"});
        EXPECT_EQ(QueryRows("SELECT ID FROM T WHERE A = 30"), std::vector<std::string>{});
        EXPECT_EQ(QueryRows("SELECT ID FROM T WHERE A >= 35 ORDER BY A"),
                  (std::vector<std::string>{"3", "4", "5"}));

        // The reader changes the pages it holds, then another writer reads
        // and changes what the reader wrote.
        db.Execute("UPDATE T SET A = 15 WHERE ID = 5");
        db.Execute("INSERT INTO T VALUES (6, 60)");
        RunAsOtherWriter(forked, "INSERT INTO T VALUES (7, 70)");
        RunAsOtherWriter(forked, "DELETE FROM T WHERE A = 15");
        EXPECT_EQ(QueryRows("SELECT ID FROM T ORDER BY A"),
                  (std::vector<std::string>{"1", "2", "3", "4", "6", "7"}));
        EXPECT_EQ(QueryRows("SELECT ID FROM T WHERE ID = 6"), std::vector<std::string>{"6"});
        ExpectPageTailsZero();
        RunRows(db, forked);
    }

    // R's ten rows are one run that fits the scratch; L's first run of a
    // walk fits it too (a page of rows) and the runs after it do not.
    void RunRows(TVODDatabase& db, bool forked) {
        std::string small, large;
        for (int i = 1; i <= 300; ++i) {
            const std::string row = "(" + std::to_string(i) + ", 'r-" + std::to_string(i) + "')";
            if (i <= 10)
                small += (i > 1 ? ", " : "") + row;
            large += (i > 1 ? ", " : "") + row;
        }
        db.Execute("CREATE TABLE R (ID INTEGER, Label VARCHAR(10))");
        db.Execute("CREATE TABLE L (ID INTEGER, Label VARCHAR(10))");
        db.Execute("INSERT INTO R VALUES " + small);
        db.Execute("INSERT INTO L VALUES " + large);
        EXPECT_EQ(QueryRows("SELECT Label FROM R WHERE ID >= 9"),
                  (std::vector<std::string>{"r-9", "r-10"}));
        EXPECT_EQ(QueryRows("SELECT COUNT(*), SUM(ID), MAX(Label) FROM L"),
                  std::vector<std::string>{"300|45150|r-99"});

        RunAsOtherWriter(forked, "UPDATE R SET Label = 'w' WHERE ID = 10");
        RunAsOtherWriter(forked, "DELETE FROM L WHERE ID > 100 AND ID <= 290");
        RunAsOtherWriter(forked, "INSERT INTO R VALUES (11, 'r-11')");
        EXPECT_EQ(QueryRows("SELECT Label FROM R WHERE ID >= 9"),
                  (std::vector<std::string>{"r-9", "w", "r-11"}));
        EXPECT_EQ(QueryRows("SELECT COUNT(*), SUM(ID) FROM L"),
                  std::vector<std::string>{"110|8005"});
        // The reader changes the rows it read; the other writer sees them.
        db.Execute("UPDATE R SET Label = 'v' WHERE ID = 9");
        RunAsOtherWriter(forked, "UPDATE R SET ID = ID + 100 WHERE Label = 'v'");
        EXPECT_EQ(QueryRows("SELECT ID, Label FROM R WHERE ID >= 10 ORDER BY ID"),
                  (std::vector<std::string>{"10|w", "11|r-11", "109|v"}));
    }
};

TEST_F(ShortPagesTest, SmallPagesAndRowRunsReadByAReaderFollowAnotherSession) {
    Run(false);
}

TEST_F(ShortPagesTest, SmallPagesAndRowRunsReadByAReaderFollowAnotherProcess) {
    Run(true);
}

// More small index pages than the index cache holds (16 pages at this
// buffer size): pages read short are taken again for other pages, which
// the reads fill whole.
TEST_F(ShortPagesTest, MoreSmallPagesThanTheCacheHoldsAnswerRight) {
    constexpr int kIndexes = 20;
    TVODDatabase& db = DemoDatabase(0);
    std::string columns;
    for (int k = 1; k <= kIndexes; ++k)
        columns += ", C" + std::to_string(k) + " INTEGER";
    db.Execute("CREATE TABLE W (ID INTEGER NOT NULL" + columns +
               ", PRIMARY KEY (ID)) MAX INDEX BUFFER SIZE 8192");
    for (int k = 1; k <= kIndexes; ++k)
        db.Execute("CREATE INDEX I" + std::to_string(k) + " ON W (C" + std::to_string(k) + ")");
    auto insert = [&](int id) {
        std::string values = std::to_string(id);
        for (int k = 1; k <= kIndexes; ++k)
            values += ", " + std::to_string(id * 100 + k);
        return "INSERT INTO W VALUES (" + values + ")";
    };
    db.Execute(insert(1));
    db.Execute(insert(2));
    // A second session reads every page into a cache of its own; a row of
    // the first makes it read them all again.
    NewSession("S2");
    NewDatabase("DB2", "Demo", "S2");
    auto idsWhere = [](int k, int value) {
        TVODQuery query(nullptr);
        query.SetSessionName("S2");
        query.SetDatabaseName("DB2");
        query.SQL().SetText("SELECT ID FROM W WHERE C" + std::to_string(k) + " = " +
                            std::to_string(value));
        query.Open();
        return Column(query, "ID");
    };
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 2)
            db.Execute(insert(3));
        for (int k = 1; k <= kIndexes; ++k)
            for (int id = 1; id <= 3; ++id)
                ASSERT_EQ(idsWhere(k, id * 100 + k),
                          id < 3 || pass == 2 ? std::vector<std::string>{std::to_string(id)}
                                              : std::vector<std::string>{})
                    << "index " << k << ", pass " << pass;
    }
}

}  // namespace vodcomps_short_pages_test
}  // namespace comptest
