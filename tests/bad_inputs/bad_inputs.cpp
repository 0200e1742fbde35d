/*
 * Turns table entries into real inputs on demand: no file is made until an entry's make is called
 * with a folder, which must already exist. The call writes or names a file and returns its path
 * with the words or the error to expect. For most readable inputs one byte string both fills the
 * file and goes to ModelTexts, so content and expected words cannot drift apart. Two fields leave
 * work to the caller: whileRead has to be run between reads, and unprivileged asks for the read to
 * go through AsUnprivileged.
 */
#include "bad_inputs.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "support.h"

namespace lexmill_bad_inputs {
namespace {

namespace fs = std::filesystem;
using lexmill_test::ModelTexts;
using lexmill_test::WordListConfig;

std::string Write(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary that closes at the semicolon, so the bytes are in the file before
  // its path is returned.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

Input Reads(const fs::path& path, const std::string& bytes) {
  return {Write(path, bytes), ModelTexts(bytes, WordListConfig()), "", 0, {}, false};
}

// Numbered words, one after the other, `bytes` long.
std::string Numbered(const char* prefix, std::size_t bytes) {
  std::string text;
  // The last word may overshoot and is then cut: 7 bytes with prefix "s" grow to "s0 s1 s2 " and
  // end as "s0 s1 s".
  for (int i = 0; text.size() < bytes; ++i) text += prefix + std::to_string(i) + ' ';
  text.resize(bytes);
  return text;
}

// Larger than a default block, so that the change made after the first
// block falls between two reads.
constexpr std::size_t kChangingSize = 140000;
constexpr std::size_t kShrunkSize = 100001;  // cuts a word

}  // namespace

const std::vector<BadInput>& BadInputs() {
  static const std::vector<BadInput> inputs = {
      {"missing file", true, false,
       [](const fs::path& dir) {
         const std::string path = (dir / "missing.txt").string();
         return Input{path, {}, "Cannot open file " + path, ENOENT, {}, false};
       }},
      {"missing file under a path over 255 bytes", true, false,
       [](const fs::path& dir) {
         // Each folder name is 120 bytes, within the 255 that one name may have, so the error
         // stays ENOENT and does not become ENAMETOOLONG.
         const std::string path =
             (dir / std::string(120, 'm') / std::string(120, 'n') / "missing.txt").string();
         return Input{path, {}, "Cannot open file " + path, ENOENT, {}, false};
       }},
      {"directory", true, false,
       [](const fs::path& dir) {
         fs::create_directory(dir / "folder");
         const std::string path = (dir / "folder").string();
         // Linux lets a directory be opened for reading and fails the first read, hence "read" and
         // not "open" in the message.
         return Input{path, {}, "Cannot read file " + path, EISDIR, {}, false};
       }},
      {"/dev/null", true, false,
       [](const fs::path&) { return Input{"/dev/null", {}, "", 0, {}, false}; }},
      {"file without read permission", true, false,
       [](const fs::path& dir) {
         const std::string path = Write(dir / "locked.txt", "secret words");
         fs::permissions(path, fs::perms::none);
         return Input{path, {}, "Cannot open file " + path, EACCES, {}, true};
       }},
      {"binary data", true, false,
       [](const fs::path& dir) {
         using namespace std::literals;
         // The s suffix keeps the zero bytes, at which a plain C string would end. The literal is
         // split where a letter after a hex escape would be taken for another digit, as the c of
         // "caf" after \x01.
         return Reads(dir / "binary.dat",
                      "\0\x01"
                      "caf\xE9 na\xEFve\0NUL\x80x\xFF 3.14\xFE\0\0\x7F"
                      "end\x1B[0m\xC0\xFF"s);
       }},
      {"0-byte file", true, false,
       [](const fs::path& dir) { return Reads(dir / "empty.txt", ""); }},
      {"file that shrinks while it is read", true, false,
       [](const fs::path& dir) {
         const std::string text = Numbered("s", kChangingSize);
         Input in = Reads(dir / "shrinks.txt", text);
         in.words = ModelTexts(text.substr(0, kShrunkSize), WordListConfig());
         // The path is captured by value, since this runs after the lambda that made it has
         // returned.
         in.whileRead = [path = in.path] { fs::resize_file(path, kShrunkSize); };
         return in;
       }},
      {"file that grows while it is read", true, false,
       [](const fs::path& dir) {
         const std::string text = Numbered("g", kChangingSize / 2);
         const std::string more = Numbered("more", kChangingSize / 2);
         Input in = Reads(dir / "grows.txt", text);
         // The old end lies inside a word, so the whole is modelled at once: the first 70000 bytes
         // end in the "g" of g11587, which the added text turns into "gmore0".
         in.words = ModelTexts(text + more, WordListConfig());
         in.whileRead = [path = in.path, more] {
           std::ofstream(path, std::ios::binary | std::ios::app)
               .write(more.data(), static_cast<std::streamsize>(more.size()));
         };
         return in;
       }},
      {"path with non-ASCII characters", true, false,
       [](const fs::path& dir) {
         return Reads(dir / "r\xC3\xA9sum\xC3\xA9 \xE6\x96\x87\xE5\xAD\x97 \xF0\x9F\x93\x84.txt",
                      "r\xC3\xA9sum\xC3\xA9 words");
       }},
      {"path with bytes that are not UTF-8", false, false,
       [](const fs::path& dir) {
         return Reads(dir / "latin1 \xE9t\xE9 \xFF.txt", "summer words");
       }},
      {"path over 255 bytes", true, false,
       [](const fs::path& dir) {
         const fs::path deep = dir / std::string(120, 'a') / std::string(120, 'b');
         fs::create_directories(deep);
         return Reads(deep / (std::string(100, 'c') + ".txt"), "deep down words");
       }},
      {"sparse 5 GiB file", true, true,
       [](const fs::path& dir) {
         const fs::path path = dir / "sparse.bin";
         // Holes between the pieces read as zeros. "across" starts 3 bytes before 2^32, so its
         // halves lie on either side of the 32-bit limit, and " omega" ends exactly at 5 GiB.
         constexpr std::int64_t kFour = std::int64_t{1} << 32;
         const struct {
           std::int64_t at;
           const char* bytes;
         } pieces[] = {{0, "alpha beta "}, {kFour - 3, "across"}, {5 * (kFour / 4) - 6, " omega"}};
         {
           std::ofstream file(path, std::ios::binary);
           for (const auto& p : pieces)
             file.seekp(p.at).write(
                 p.bytes, static_cast<std::streamsize>(std::char_traits<char>::length(p.bytes)));
         }
         return Input{path.string(), {"alpha", "beta", "across", "omega"}, "", 0, {}, false};
       }},
  };
  return inputs;
}

Input GoodInput(const fs::path& dir) {
  return Reads(dir / "good.txt", "The quick brown fox.");
}

bool AsUnprivileged(const std::function<void()>& f) {
  if (geteuid() != 0) {
    f();
    return true;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return false;
  // A process that cannot become root again must not go on as if it had.
  struct Restore {
    ~Restore() {
      // The user comes back first, so that the group is set with root's rights. This also runs
      // when f throws or when only the group was switched.
      if (seteuid(0) != 0 || setegid(0) != 0) std::abort();
    }
  } restore;
  // Group before user: once the user is nobody, the process may no longer change its group.
  if (setegid(nobody->pw_gid) != 0 || seteuid(nobody->pw_uid) != 0) return false;
  f();
  return true;
}

}  // namespace lexmill_bad_inputs
