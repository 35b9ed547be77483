// A small index page that a reader caches as its used bytes alone is never
// written back short: after another session or process changed the index
// under it, and after the reader itself changes it, the answers follow the
// changes and every page on disk holds nothing past its keys but the zeros
// a new page starts with.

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
    }
};

TEST_F(ShortPagesTest, ASmallIndexReadShortFollowsAnotherSessionAndIsWrittenWhole) {
    Run(false);
}

TEST_F(ShortPagesTest, ASmallIndexReadShortFollowsAnotherProcessAndIsWrittenWhole) {
    Run(true);
}

}  // namespace vodcomps_short_pages_test
}  // namespace comptest
