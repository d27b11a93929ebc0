// The font registry's configuration read through the linked folder and
// fontconfig's cache of it must offer exactly what reading every face
// offers, and must never serve faces that have changed since the cache was
// written; where the cache cannot be had, the faces are read.
#include "Platform/Text/Font.h"
#include "Platform/Text/FontConfiguration.h"
#include "Platform/Text/LinkedFaceFolder.h"
#include "tests/Support/TemporaryHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>

#include <fontconfig/fontconfig.h>

namespace {

using plat::FaceReading;
using plat::makeFontConfiguration;
using rellix::test::TemporaryFolder;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kRoboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

// Lets a unique_ptr release the config, so a test that leaves early on a failed ASSERT still
// destroys what it made.
struct ConfigDeleter {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;

// Owns the config. The patterns that faces() takes from it are borrowed, so a Made has to outlive
// them.
struct Made {
  Config config;
  FaceReading reading;
};

// Takes ownership of the raw config that makeFontConfiguration returns. Passing nullopt for the
// cache folder asks for the faces to be read one by one, which is how the tests get the reference
// they compare with.
Made make(const std::vector<std::string>& faces, const std::optional<std::string>& cacheFolder) {
  const plat::FontConfiguration c = makeFontConfiguration(faces, cacheFolder);
  return {Config(c.config), c.reading};
}

// Copies the first value of `object` out of the pattern, which keeps ownership of its own string.
// A value that is absent or not a string gives "".
std::string stringOf(FcPattern* p, const char* object) {
  FcChar8* s = nullptr;
  return FcPatternGetString(p, object, 0, &s) == FcResultMatch ? reinterpret_cast<const char*>(s) : "";
}

// The face's file with links followed, and what tells faces apart at a glance.
std::string summary(FcPattern* p) {
  // Stays -1 when the pattern has no index, so that case cannot pass for face 0 of a file.
  int index = -1;
  FcPatternGetInteger(p, FC_INDEX, 0, &index);
  // With an error code, canonical() gives an empty path for a file that is gone instead of
  // throwing, and the comparison then fails with a readable summary.
  std::error_code ignored;
  // A pattern from the linked folder names a link, and one read directly names the real file.
  // Resolving both gives one name for the same face.
  const std::string file = std::filesystem::canonical(stringOf(p, FC_FILE), ignored).string();
  return file + " #" + std::to_string(index) + " " + stringOf(p, FC_FAMILY) + " / " + stringOf(p, FC_STYLE);
}

// Lists the faces added by the application, in the set's order and without the system's set. The
// pointers belong to `config`; a config without such a set gives an empty list.
std::vector<FcPattern*> faces(FcConfig* config) {
  std::vector<FcPattern*> out;
  if (FcFontSet* set = FcConfigGetFonts(config, FcSetApplication))
    for (int i = 0; i < set->nfont; ++i) out.push_back(set->fonts[i]);
  return out;
}

// Same faces in the same order, and each pattern the same in every value
// (charset, languages, weights, ...) but the file's name, which is a link's.
void expectSameFaces(FcConfig* got, FcConfig* want) {
  const std::vector<FcPattern*> g = faces(got), w = faces(want);
  std::vector<std::string> gs, ws;
  for (FcPattern* p : g) gs.push_back(summary(p));
  for (FcPattern* p : w) ws.push_back(summary(p));
  // Has to come before the loop and has to stop on failure: the loop indexes both lists by the
  // size of `g`, and equal summaries also mean equal lengths.
  ASSERT_EQ(gs, ws);
  for (size_t i = 0; i < g.size(); ++i) {
    // Coverage is checked apart from the rest, so a failure here says which kind of value differs.
    // The charsets are borrowed from the patterns and are not destroyed.
    FcCharSet* gc = nullptr;
    FcCharSet* wc = nullptr;
    ASSERT_EQ(FcPatternGetCharSet(g[i], FC_CHARSET, 0, &gc), FcResultMatch) << gs[i];
    ASSERT_EQ(FcPatternGetCharSet(w[i], FC_CHARSET, 0, &wc), FcResultMatch) << ws[i];
    EXPECT_TRUE(FcCharSetEqual(gc, wc)) << gs[i];
    // The originals belong to their configs and must stay whole, so the file name is removed from
    // copies. It is the one value allowed to differ, being a link's path on one side and the
    // face's own on the other.
    FcPattern* gp = FcPatternDuplicate(g[i]);
    FcPattern* wp = FcPatternDuplicate(w[i]);
    FcPatternDel(gp, FC_FILE);
    FcPatternDel(wp, FC_FILE);
    EXPECT_TRUE(FcPatternEqual(gp, wp)) << gs[i];
    FcPatternDestroy(gp);
    FcPatternDestroy(wp);
  }
}

// Whether fontconfig holds a cache of `folder` in `cacheFolder`'s cache, one it would map.
bool fontconfigHasCacheOf(const std::string& folder, const std::string& fontconfigCache) {
  // A new config that is told of this one cache folder, so a cache kept elsewhere, such as the
  // user's usual one, cannot answer for it. The path goes into the XML as it is, so it must hold
  // no characters special to XML.
  Config config(FcConfigCreate());
  const std::string rule = "<fontconfig><cachedir>" + fontconfigCache + "</cachedir></fontconfig>";
  FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(rule.c_str()), FcTrue);
  // Fontconfig looks the cache up by the folder's path and gives null when it finds none that is
  // valid for the folder as it now stands.
  FcCache* cache = FcDirCacheLoad(reinterpret_cast<const FcChar8*>(folder.c_str()), config.get(), nullptr);
  if (!cache) return false;
  // The load handed out a reference, which is given back here; the answer needs no more than the
  // fact that there was one.
  FcDirCacheUnload(cache);
  return true;
}

bool present(const std::vector<std::string>& files) {
  for (const auto& f : files)
    if (!std::filesystem::exists(f)) return false;
  return true;
}

// Reads the whole file unformatted. One that cannot be opened gives an empty vector.
std::vector<char> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes into the same file (the same inode), as an editor or a careless
// copy would.
void overwrite(const std::string& path, std::vector<char> bytes, size_t paddedTo = 0) {
  // Pads with zeros and never shortens: 3 bytes with paddedTo 5 become 5, while 8 bytes stay 8.
  // The default of 0 leaves the bytes alone.
  if (bytes.size() < paddedTo) bytes.resize(paddedTo, '\0');
  // Truncating keeps an existing file's inode, and a file that is not there yet is created.
  // Missing parent folders are not.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

timespec mtimeOf(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

void setMtime(const std::string& path, timespec when) {
  // Sets both the access and the modification time. The status-change time cannot be set this way
  // and moves on to the present.
  const timespec times[2] = {when, when};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Full paths of the direct entries, in no particular order, so callers should rely on their number
// or on a lone entry.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().string());
  return out;
}

void copyFile(const std::string& from, const std::string& to) { overwrite(to, bytesOf(from)); }

// Three configurations are made from the same files: read directly, through a folder with no cache
// yet, and through the cache that the second one left. The order matters, since each step sets up
// the state the next one checks.
TEST(FontConfigurationTest, PinnedFacesThroughTheCacheAreTheFacesReadOneByOneColdAndWarm) {
  const std::vector<std::string>& files = plat::FontRegistry::fontFiles();
  if (!plat::FontRegistry::allFontsPresent()) GTEST_SKIP() << "the pinned fonts are not installed (tools/setup.sh)";
  TemporaryFolder cache("rellix-fontcache");
  const Made read = make(files, std::nullopt);
  ASSERT_EQ(read.reading, FaceReading::kEachFaceRead);

  const std::optional<plat::LinkedFaceFolder> folder = plat::linkedFaceFolder(files, cache.path());
  ASSERT_TRUE(folder);
  // The folder of links now exists but fontconfig has not scanned it, which proves that the next
  // configuration really starts cold.
  EXPECT_FALSE(fontconfigHasCacheOf(folder->path, folder->fontconfigCache));
  const Made cold = make(files, cache.path());
  ASSERT_EQ(cold.reading, FaceReading::kThroughLinkedFolder);
  expectSameFaces(cold.config.get(), read.config.get());

  // Without this the warm case could pass by scanning the folder again, and would say nothing
  // about the cache.
  ASSERT_TRUE(fontconfigHasCacheOf(folder->path, folder->fontconfigCache)) << "the first start leaves a cache";
  const Made warm = make(files, cache.path());
  ASSERT_EQ(warm.reading, FaceReading::kThroughLinkedFolder);
  expectSameFaces(warm.config.get(), read.config.get());
}

TEST(FontConfigurationTest, FoldersAndCacheAreTheUsersAlone) {
  if (!present({kDejaVu, kRoboto})) GTEST_SKIP() << "fonts-dejavu-core and fonts-roboto are not installed";
  TemporaryFolder cache("rellix-fontcache");
  // Neither "deeper" nor "fonts" exists yet, so the parent folders made on the way are checked as
  // well.
  const std::string root = cache.file("deeper/fonts");
  const std::optional<plat::LinkedFaceFolder> folder = plat::linkedFaceFolder({kDejaVu, kRoboto}, root);
  ASSERT_TRUE(folder);
  for (const std::string& made : {cache.file("deeper"), root, folder->path, folder->fontconfigCache}) {
    // lstat looks at the entry itself, so a link standing where a folder should be is not judged
    // by its target's mode.
    struct stat st{};
    ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
    // The mask drops the file type bits and leaves the permissions, which must be exactly 0700:
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(S_IRWXU)) << made;
  }
}

// Each change a face can go through; `bold` when the face then is another.
struct FaceChange {
  // Becomes part of the test's name, so it must be unique and hold just letters, digits and
  // underscores.
  const char* name;
  std::function<void(const std::string& face)> change;
  // Picks the style expected of the first face after the change: "Bold" when true, "Book" when
  // false.
  bool bold;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const FaceChange& c, std::ostream* os) { *os << c.name; }

class ChangedFaceTest : public ::testing::TestWithParam<FaceChange> {};

// Warms the cache for a private copy of a face, changes that copy, and expects a new folder with a
// new cache and the old ones gone.
TEST_P(ChangedFaceTest, IsReadAgainNotServedFromTheCache) {
  if (!present({kDejaVu, kDejaVuBold, kRoboto})) GTEST_SKIP() << "fonts-dejavu-core and fonts-roboto are not installed";
  TemporaryFolder dir("rellix-fontfaces");
  const std::string face = dir.file("face.ttf");
  copyFile(kDejaVu, face);
  const std::vector<std::string> files = {face, kRoboto};
  const std::string cache = dir.file("cache");

  ASSERT_EQ(make(files, cache).reading, FaceReading::kThroughLinkedFolder);
  // The faces have not changed since the line above, so this names the folder that was just used;
  // the next check confirms that its cache exists.
  const std::optional<plat::LinkedFaceFolder> before = plat::linkedFaceFolder(files, cache);
  ASSERT_TRUE(before);
  ASSERT_TRUE(fontconfigHasCacheOf(before->path, before->fontconfigCache));

  GetParam().change(face);

  // Made after the change, so the reference holds the face as it is now.
  const Made read = make(files, std::nullopt);
  const Made cached = make(files, cache);
  ASSERT_EQ(cached.reading, FaceReading::kThroughLinkedFolder);
  expectSameFaces(cached.config.get(), read.config.get());
  // The changed face comes first in `files`, and the order was just checked, so front() is that
  // face. This also catches both configurations agreeing on the old style.
  EXPECT_EQ(stringOf(faces(cached.config.get()).front(), FC_STYLE), GetParam().bold ? "Bold" : "Book");

  const std::optional<plat::LinkedFaceFolder> after = plat::linkedFaceFolder(files, cache);
  ASSERT_TRUE(after);
  // A changed face has to lead to another folder path, so a cache written for the old path cannot
  // be found under the new one.
  EXPECT_NE(after->path, before->path);
  EXPECT_FALSE(std::filesystem::exists(before->path)) << "the old folder is left behind";
  EXPECT_EQ(filesIn(after->fontconfigCache).size(), 1u) << "the old cache is left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Faces, ChangedFaceTest,
    ::testing::Values(
        FaceChange{"Touched", [](const std::string& f) { setMtime(f, timespec{mtimeOf(f).tv_sec + 10, 0}); }, false},
        FaceChange{"OtherFaceOfOtherSizeSameTime",
                   [](const std::string& f) {
                     // Taken before the write, which moves the time on, and put back afterwards,
                     // so the modification time gives no hint of the change.
                     const timespec was = mtimeOf(f);
                     overwrite(f, bytesOf(kDejaVuBold));
                     setMtime(f, was);
                   },
                   true},
        FaceChange{"OtherFaceOfSameSizeSameTime",
                   [](const std::string& f) {
                     const timespec was = mtimeOf(f);
                     // Padding the bold face to the regular one's length leaves path, inode, size
                     // and modification time as they were. What still differs is the content and
                     // the status-change time.
                     overwrite(f, bytesOf(kDejaVuBold), bytesOf(kDejaVu).size());
                     setMtime(f, was);
                   },
                   true},
        FaceChange{"ReplacedByAnotherFile",
                   [](const std::string& f) {
                     // The new file is written beside the face and renamed over it, so the path
                     // now leads to another inode, unlike the cases that write in place.
                     const std::string next = f + ".next";
                     copyFile(kDejaVuBold, next);
                     std::filesystem::rename(next, f);
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each way the cache cannot be had or is not what it claims; the faces are
// then read (`fallsBack`) or the folder is made again, with the same faces
// either way.
struct Trouble {
  const char* name;
  // Given the scratch folder, the faces and the cache folder it means to use,
  // spoils things and answers the cache folder to use.
  std::function<std::string(const TemporaryFolder&, std::vector<std::string>&, const std::string&)> spoil;
  // True when the faces must be read one by one, false when the linked folder must be made good
  // and used again.
  bool fallsBack;
};

void PrintTo(const Trouble& t, std::ostream* os) { *os << t.name; }

class CacheTroubleTest : public ::testing::TestWithParam<Trouble> {};

TEST_P(CacheTroubleTest, GivesTheSameFaces) {
  if (!present({kDejaVu, kDejaVuBold, kRoboto})) GTEST_SKIP() << "fonts-dejavu-core and fonts-roboto are not installed";
  TemporaryFolder dir("rellix-fontfaces");
  std::vector<std::string> files = {kDejaVu, kDejaVuBold, kRoboto};
  // Runs before either configuration is made, since it may change `files` as well as the cache,
  // and both have to see the same list.
  const std::string cache = GetParam().spoil(dir, files, dir.file("cache"));

  const Made read = make(files, std::nullopt);
  const Made cached = make(files, cache);
  // Exists just in the case that puts a link in the linked folder's place. Clearing the folder
  // through that link would delete keep.ttf from a folder the registry did not make.
  if (std::filesystem::exists(dir.file("elsewhere"))) {
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("elsewhere/keep.ttf"))) << "a folder not ours was cleared";
  }
  EXPECT_EQ(cached.reading, GetParam().fallsBack ? FaceReading::kEachFaceRead : FaceReading::kThroughLinkedFolder);
  expectSameFaces(cached.config.get(), read.config.get());
  if (!GetParam().fallsBack) {
    // And the next start has what it needs.
    const Made again = make(files, cache);
    // The repair has to last: a second start on the same cache folder must again go through the
    // linked folder.
    EXPECT_EQ(again.reading, FaceReading::kThroughLinkedFolder);
    expectSameFaces(again.config.get(), read.config.get());
  }
}

// A cache made and its folder, for the cases that spoil one.
std::optional<plat::LinkedFaceFolder> warmed(const std::vector<std::string>& files, const std::string& cache) {
  makeFontConfiguration(files, cache);
  return plat::linkedFaceFolder(files, cache);
}

INSTANTIATE_TEST_SUITE_P(
    Caches, CacheTroubleTest,
    ::testing::Values(
        Trouble{"CacheFolderUnderAFile",
                [](const TemporaryFolder& d, std::vector<std::string>&, const std::string&) {
                  // A regular file stands where a parent folder is needed, so "plain/cache" cannot
                  // be created.
                  overwrite(d.file("plain"), {'x'});
                  return d.file("plain/cache");
                },
                true},
        Trouble{"FontconfigsFolderIsAFile",
                [](const TemporaryFolder&, std::vector<std::string>&, const std::string& cache) {
                  // overwrite() creates the file but not its parent, so the cache folder has to be
                  // there first.
                  std::filesystem::create_directories(cache);
                  overwrite(plat::fontconfigCacheFolder(cache), {'x'});
                  return cache;
                },
                true},
        Trouble{"RelativeCacheFolder",
                [](const TemporaryFolder&, std::vector<std::string>&, const std::string&) {
                  return std::string("relative/cache");
                },
                true},
        Trouble{"MissingFace",
                [](const TemporaryFolder& d, std::vector<std::string>& files, const std::string& cache) {
                  // Goes in second, between faces that exist, so the faces after it must still
                  // come out in their order.
                  files.insert(files.begin() + 1, d.file("gone.ttf"));
                  return cache;
                },
                true},
        Trouble{"StrayFileInTheLinkedFolder",
                [](const TemporaryFolder&, std::vector<std::string>& files, const std::string& cache) {
                  const auto folder = warmed(files, cache);
                  // Added once the folder and its cache exist. Served as it stands, the folder
                  // would offer one face more than was asked for.
                  overwrite(folder->path + "/zz-stray.ttf", bytesOf(kRoboto));
                  return cache;
                },
                true},
        Trouble{"LinkToAnotherFace",
                [](const TemporaryFolder&, std::vector<std::string>& files, const std::string& cache) {
                  const auto folder = warmed(files, cache);
                  std::filesystem::remove(folder->links[0]);
                  // The link keeps its name but now leads to another face, so checking the names
                  // in the folder would not reveal it.
                  std::filesystem::create_symlink(kRoboto, folder->links[0]);
                  return cache;
                },
                false},
        Trouble{"LinkRemoved",
                [](const TemporaryFolder&, std::vector<std::string>& files, const std::string& cache) {
                  const auto folder = warmed(files, cache);
                  std::filesystem::remove(folder->links[1]);
                  return cache;
                },
                false},
        Trouble{"CacheFolderWithXmlCharacters",
                [](const TemporaryFolder& d, std::vector<std::string>&, const std::string&) {
                  // Holds the five characters that XML treats specially, so the path works in a
                  // fontconfig rule only if it is escaped there.
                  return d.file("a&b <c> 'd' \"e\"");
                },
                false},
        Trouble{"CacheOfAnotherFolderUnderOurName",
                [](const TemporaryFolder& d, std::vector<std::string>& files, const std::string& cache) {
                  const auto folder = warmed(files, cache);
                  // Noted before the other folder is cached, so the file that appears later can be
                  // told from ours.
                  const std::vector<std::string> ours = filesIn(folder->fontconfigCache);
                  // Another folder holding only the first face under the same link name, cached
                  // in the same place; its cache then put where ours was, with our folder's time.
                  const std::string other = d.file("other");
                  std::filesystem::create_directory(other);
                  // Puts "other/" before our first link's file name, so both folders hold an entry
                  // of the same name for the same face.
                  std::filesystem::create_symlink(files[0], std::filesystem::path(folder->links[0]).filename().string().insert(0, other + "/"));
                  Config config(FcConfigCreate());
                  const std::string rule = "<fontconfig><cachedir>" + folder->fontconfigCache + "</cachedir></fontconfig>";
                  FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(rule.c_str()), FcTrue);
                  // Scanning the folder makes fontconfig write a cache of it into our cache
                  // folder, next to ours.
                  FcConfigAppFontAddDir(config.get(), reinterpret_cast<const FcChar8*>(other.c_str()));
                  for (const std::string& f : filesIn(folder->fontconfigCache)) {
                    // The list was taken before the loop, so renaming does not disturb it. Our own
                    // file is passed over, and the other folder's cache then replaces it under its
                    // name.
                    if (f == ours.front()) continue;
                    std::filesystem::rename(f, ours.front());
                  }
                  // Fontconfig compares the time kept in a cache with its folder's. Giving our
                  // folder the other one's time makes the swapped cache look current, so the time
                  // alone cannot expose it.
                  setMtime(folder->path, mtimeOf(other));
                  return cache;
                },
                true},
        Trouble{"LinkedFolderIsALinkElsewhere",
                [](const TemporaryFolder& d, std::vector<std::string>& files, const std::string& cache) {
                  const auto folder = plat::linkedFaceFolder(files, cache);
                  // The real folder has to go first, because the link made below takes over its
                  // path.
                  std::filesystem::remove_all(folder->path);
                  const std::string elsewhere = d.file("elsewhere");
                  std::filesystem::create_directory(elsewhere);
                  std::filesystem::create_symlink(kRoboto, elsewhere + "/keep.ttf");
                  std::filesystem::create_directory_symlink(elsewhere, folder->path);
                  return cache;
                },
                true},
        Trouble{"CacheFileGarbled",
                [](const TemporaryFolder&, std::vector<std::string>& files, const std::string& cache) {
                  const auto folder = warmed(files, cache);
                  // The file names stay as fontconfig expects them, so the files are found and
                  // have to be rejected for their content.
                  for (const std::string& f : filesIn(folder->fontconfigCache)) overwrite(f, std::vector<char>(4096, 'x'));
                  return cache;
                },
                false},
        Trouble{"CacheFileCutShort",
                [](const TemporaryFolder&, std::vector<std::string>& files, const std::string& cache) {
                  const auto folder = warmed(files, cache);
                  // Keeps the first 100 bytes as they were, so the file begins like a real cache
                  // but ends long before its data does.
                  for (const std::string& f : filesIn(folder->fontconfigCache)) std::filesystem::resize_file(f, 100);
                  return cache;
                },
                false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
