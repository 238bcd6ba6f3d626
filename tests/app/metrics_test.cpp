// The metrics file is replaced whole: the new text is written beside it and
// renamed over it, readable by the collector's user; a failure at any step
// leaves the old file and nothing beside it.
#include "app/metrics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class MetricsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char t[] = "/tmp/dkr7-metrics-XXXXXX";
        folder = mkdtemp(t);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::size_t entries() { return std::size_t(std::distance(fs::directory_iterator(folder), {})); }
    std::string folder;
};

TEST_F(MetricsFile, ReplacedWholeAndReadableByAll) {
    const std::string path = folder + "/dkr7.prom";
    std::ofstream(path) << "old\n";
    std::string error;
    ASSERT_TRUE(metrics::replace(path, "new\n", error)) << error;
    EXPECT_EQ(read(path), "new\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0044, 0044u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(MetricsFile, AFailedRenameLeavesNothingBeside) {
    // A folder in the file's place (with something in it) cannot be
    // renamed over.
    const std::string path = folder + "/dkr7.prom";
    fs::create_directory(path);
    std::ofstream(path + "/keep") << "x";
    std::string error;
    EXPECT_FALSE(metrics::replace(path, "new\n", error));
    EXPECT_NE(error.find("cannot write the metrics file '" + path + "': renaming: "),
              std::string::npos)
        << error;
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(read(path + "/keep"), "x");
}

TEST_F(MetricsFile, NoFolderIsSaid) {
    const std::string path = folder + "/none/dkr7.prom";
    std::string error;
    EXPECT_FALSE(metrics::replace(path, "new\n", error));
    EXPECT_NE(error.find("a new file beside it"), std::string::npos) << error;
    EXPECT_EQ(entries(), 0u);
}

}  // namespace
