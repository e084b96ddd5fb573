/*
 * Tests the tamper-evident log: appendChainedLine writes each line to the log and a record to a
 * sidecar file, where each link hashes the previous link with the line and checkpoint records
 * carry a keyed signature. verifyLogChain reports whether the log is intact, how many lines and
 * segments it covers, and a problem or notes. Cases tamper with the log or sidecar, cut a write
 * short, rotate files, restart in a child process, and write from several processes at once.
 */
#include "platform/crypto/LogChain.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

using namespace orva;
namespace fs = std::filesystem;
using orva::test::readFile;
using orva::test::TempDir;
using orva::test::writeFile;

namespace {

// One fixed key, so each test can verify what it wrote and show that another key fails.
const std::string kKey = "clave-de-prueba-0123456789abcdef";

std::string lineText(int i) {
  return "2026-12-15 10:00:00: el usuario de u" + std::to_string(i) + " consultó\r\n";
}

// Appends lines from through to inclusive, one appendChainedLine call each, passing the key and
// every (8 by default) as options.
void writeLines(const fs::path& log, int from, int to, const std::string& key = kKey, int every = 8) {
  for (int i = from; i <= to; ++i) crypto::appendChainedLine(log, lineText(i), {key, every});
}

// Keeps each '\n', so joining the pieces restores the exact bytes; a last line without one is kept
// too.
std::vector<std::string> splitKeepingEnds(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    out.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

// Runs `work` in a child process: another host writing the same folder, or
// the same host after a restart (nothing of this process's state).
void inChild(const std::function<void()>& work) {
  // The child always leaves through _exit, so it never returns into the test runner; only the
  // parent reaches the ASSERTs below.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      work();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Only a normal exit with status 0 counts; an exception in the child becomes status 1.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::string sha256Hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &length, EVP_sha256(), nullptr);
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) (out += kHex[md[i] >> 4]) += kHex[md[i] & 15];
  return out;
}

// Reads the hex text two digits at a time back into bytes; a trailing odd digit is dropped.
std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

TEST(LogChain, EveryKindOfTamperingIsFoundAndNamesItsLine) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& log)> tamper;
    const char* problem;  // empty: intact
  };
  auto editLines = [](const fs::path& log, const std::function<void(std::vector<std::string>&)>& edit) {
    auto lines = splitKeepingEnds(readFile(log));
    edit(lines);
    writeFile(log, join(lines));
  };
  const std::vector<Case> cases = {
      {"untouched", [](const fs::path&) {}, ""},
      {"one character changed",
       [&](const fs::path& log) { editLines(log, [](auto& l) { l[9].replace(l[9].find("u10"), 3, "u99"); }); },
       "la línea 10 fue cambiada"},
      {"line removed", [&](const fs::path& log) { editLines(log, [](auto& l) { l.erase(l.begin() + 9); }); },
       "se eliminó la línea 10"},
      {"line inserted",
       [&](const fs::path& log) { editLines(log, [](auto& l) { l.insert(l.begin() + 9, lineText(77)); }); },
       "la línea 10 fue insertada"},
      {"line appended", [&](const fs::path& log) { editLines(log, [](auto& l) { l.push_back(lineText(77)); }); },
       "la línea 41 fue insertada"},
      {"file truncated", [&](const fs::path& log) { editLines(log, [](auto& l) { l.resize(30); }); },
       "se eliminaron las líneas desde la 31"},
      {"lines swapped", [&](const fs::path& log) { editLines(log, [](auto& l) { std::swap(l[4], l[5]); }); },
       "línea 5"},
      {"line changed and the links recomputed without the key",
       [&](const fs::path& log) {
         // An editor who knows the format rewrites the sidecar's records so
         // that every link matches the changed file again.
         editLines(log, [](auto& l) { l[11] = lineText(500); });
         // Walks the sidecar: an S record's sixth field seeds the link, and each L record gets a
         // fresh line hash and a link chained from the one before, keeping its first three fields.
         const auto lines = splitKeepingEnds(readFile(log));
         auto records = splitKeepingEnds(readFile(crypto::chainPathOf(log)));
         std::string link;
         size_t n = 0;
         for (auto& r : records) {
           std::istringstream in(r);
           std::vector<std::string> f{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
           if (f[0] == "S") link = f[5];
           if (f[0] != "L") continue;
           link = sha256Hex(unhex(link) + lines[n]);
           r = "L " + f[1] + " " + f[2] + " " + f[3] + " " + sha256Hex(lines[n]) + " " + link + "\n";
           ++n;
         }
         writeFile(crypto::chainPathOf(log), join(records));
       },
       "recalculada después de cambiar alguna línea entre la 9 y la 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path log = dir.path() / "actividad.log";
    writeLines(log, 1, 40);
    c.tamper(log);
    const auto check = crypto::verifyLogChain(log, kKey);
    if (std::string(c.problem).empty()) {
      EXPECT_TRUE(check.intact) << check.problem;
      EXPECT_EQ(check.lines, 40);
    } else {
      EXPECT_FALSE(check.intact);
      EXPECT_NE(check.problem.find(c.problem), std::string::npos) << check.problem;
    }
  }
}

TEST(LogChain, SignaturesNeedTheKeyAndCannotBeStripped) {
  TempDir dir;
  const fs::path log = dir.path() / "actividad.log";
  writeLines(log, 1, 20);
  EXPECT_TRUE(crypto::verifyLogChain(log, kKey).intact);
  // A different key fails on the signatures, and the problem text names them.
  auto other = crypto::verifyLogChain(log, "otra-clave-0123456789abcdef");
  EXPECT_FALSE(other.intact);
  EXPECT_NE(other.problem.find("firma"), std::string::npos) << other.problem;
  // Without the key the links still hold, and the verdict says what was not checked.
  auto keyless = crypto::verifyLogChain(log, "");
  EXPECT_TRUE(keyless.intact);
  ASSERT_FALSE(keyless.notes.empty());
  EXPECT_NE(keyless.notes.front().find("sin clave"), std::string::npos);

  // Replacing a checkpoint's signature by the unsigned mark is found.
  const fs::path sidecar = crypto::chainPathOf(log);
  auto records = splitKeepingEnds(readFile(sidecar));
  // Turns the first checkpoint's last field, its signature, into "-"; verifying with the key must
  // then fail.
  for (auto& r : records)
    if (r.rfind("C ", 0) == 0) {
      r = r.substr(0, r.rfind(' ')) + " -\n";
      break;
    }
  writeFile(sidecar, join(records));
  EXPECT_FALSE(crypto::verifyLogChain(log, kKey).intact);
}

TEST(LogChain, ACrashBetweenRecordAndLineVerifiesToTheLastWholeLineAndIsRepaired) {
  TempDir dir;
  const fs::path log = dir.path() / "actividad.log";
  writeLines(log, 1, 20);
  // The writer died half-way through line 20: its record is there, its
  // bytes only in part; and half a record after it.
  std::string text = readFile(log);
  writeFile(log, text.substr(0, text.size() - lineText(20).size() / 2));
  writeFile(crypto::chainPathOf(log), readFile(crypto::chainPathOf(log)) + "L 21 99");
  auto check = crypto::verifyLogChain(log, kKey);
  EXPECT_TRUE(check.intact) << check.problem;
  // Only the 19 whole lines count; the torn line and the half record are not reported as
  // tampering.
  EXPECT_EQ(check.lines, 19);

  // The next writer (after a restart) drops the cut line and goes on.
  inChild([&] { writeLines(log, 21, 30); });
  check = crypto::verifyLogChain(log, kKey);
  EXPECT_TRUE(check.intact) << check.problem;
  EXPECT_EQ(check.lines, 29);
  EXPECT_EQ(readFile(log).find(lineText(20)), std::string::npos);
}

TEST(LogChain, RotationRestartAndOlderLinesKeepTheChain) {
  TempDir dir;
  const fs::path log = dir.path() / "actividad.log";
  // Lines written before the chain existed are covered as one block.
  writeFile(log, lineText(0));
  writeLines(log, 1, 10);
  // Rotation by moving the file away; then a restarted host goes on.
  fs::rename(log, dir.path() / "actividad.log.1");
  writeLines(log, 11, 15);
  inChild([&] { writeLines(log, 16, 20); });
  // Rotation by copying and truncating in place.
  fs::copy_file(log, dir.path() / "actividad.log-20261215");
  writeFile(log, "");
  writeLines(log, 21, 25);

  // The chain runs through three files, the moved one, the copy and the truncated log, and spans
  // 25 lines.
  auto check = crypto::verifyLogChain(log, kKey);
  EXPECT_TRUE(check.intact) << check.problem;
  EXPECT_EQ(check.lines, 25);
  EXPECT_EQ(check.segments, 3);

  // A change inside a rotated file is found there.
  std::string old = readFile(dir.path() / "actividad.log.1");
  old.replace(old.find("u3 "), 3, "u8 ");
  writeFile(dir.path() / "actividad.log.1", old);
  check = crypto::verifyLogChain(log, kKey);
  EXPECT_FALSE(check.intact);
  EXPECT_NE(check.problem.find("actividad.log.1"), std::string::npos) << check.problem;

  // A rotated file that is not beside the log is named, not failed.
  fs::remove(dir.path() / "actividad.log.1");
  check = crypto::verifyLogChain(log, kKey);
  EXPECT_TRUE(check.intact) << check.problem;
  bool named = false;
  for (const auto& note : check.notes) named = named || note.find("no se encontró") != std::string::npos;
  EXPECT_TRUE(named);

  // The lines written before the chain are checked as their block.
  TempDir other;
  const fs::path older = other.path() / "actividad.log";
  writeFile(older, lineText(0));
  writeLines(older, 1, 3);
  std::string text = readFile(older);
  text.replace(text.find("u0 "), 3, "u5 ");
  writeFile(older, text);
  check = crypto::verifyLogChain(older, kKey);
  EXPECT_FALSE(check.intact);
  EXPECT_NE(check.problem.find("anteriores a la cadena"), std::string::npos) << check.problem;
}

TEST(LogChain, WritersInSeveralProcessesShareOneChain) {
  TempDir dir;
  const fs::path log = dir.path() / "actividad.log";
  std::vector<pid_t> children;
  // Three processes append 200 lines each at the same time under distinct numbers; the test
  // expects one intact chain of 600 lines.
  for (int p = 0; p < 3; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        writeLines(log, p * 1000, p * 1000 + 199);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto check = crypto::verifyLogChain(log, kKey);
  EXPECT_TRUE(check.intact) << check.problem;
  EXPECT_EQ(check.lines, 600);
}
