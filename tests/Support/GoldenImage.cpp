#include "tests/Support/GoldenImage.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/Support/RequirePeer.h"

namespace rellix::test {

namespace fs = std::filesystem;

namespace {
// Runs compare and returns the number of pixels it counts as different, or
// -1 when it could not compare (sizes differ, unreadable file).
long differentPixels(const std::string& compare, const fs::path& golden, const fs::path& actual, const fs::path& diff) {
  // One thread: ImageMagick's OpenMP threads spin while they wait, which
  // beside other tests costs far more than the comparison.
  const std::string cmd = "OMP_THREAD_LIMIT=1 '" + compare + "' -metric AE -fuzz " + std::to_string(kGoldenFuzzPercent) + "% '" +
                          golden.string() + "' '" + actual.string() + "' '" + diff.string() + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = ::pclose(p);
  // compare exits 0 for similar, 1 for dissimilar, 2 on error.
  if (status == -1 || WEXITSTATUS(status) > 1) return -1;
  try {
    return static_cast<long>(std::stod(out));
  } catch (...) {
    return -1;
  }
}
}  // namespace

void ExpectRenderMatchesGolden(const std::function<bool(const std::string& path)>& renderToPng,
                               const fs::path& goldenFolder, const std::string& name) {
  char tmpl[] = "/tmp/rellix-golden-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  const fs::path dir(tmpl);
  const fs::path actual = dir / name;
  ASSERT_TRUE(renderToPng(actual.string())) << "the render of " << name << " was not written";
  const fs::path golden = goldenFolder / name;
  if (const char* update = ::getenv("RELLIX_UPDATE_GOLDENS"); update && std::string(update) == "1") {
    fs::create_directories(goldenFolder);
    fs::copy_file(actual, golden, fs::copy_options::overwrite_existing);
    fs::remove_all(dir);
    GTEST_SKIP() << "golden written: " << golden;
  }
  if (!RequirePeer("compare")) {
    fs::remove_all(dir);
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << "no golden " << golden << "; make it with RELLIX_UPDATE_GOLDENS=1";
  const long diff = differentPixels(findProgram("compare"), golden, actual, dir / ("diff-" + name));
  EXPECT_GE(diff, 0) << "compare could not compare " << actual << " with " << golden;
  EXPECT_LE(diff, kGoldenMaxDifferentPixels) << diff << " pixels differ; render and difference kept in " << dir;
  if (diff >= 0 && diff <= kGoldenMaxDifferentPixels) fs::remove_all(dir);
}

}  // namespace rellix::test
