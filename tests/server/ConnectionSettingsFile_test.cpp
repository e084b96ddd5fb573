/*
 * Checks how the server's connection settings are read and stored. parseSettingsText fills the
 * four ConnectionSettings fields from lines that start exactly with a bracketed key.
 * decodePlainText first turns raw bytes into UTF-8, handling a UTF-8 or UTF-16 byte-order mark or
 * Windows-1252 text. encryptSettingsFile replaces the plain file with an encrypted Base64 file
 * under a SettingsFileKey, and readSettingsFile decrypts and parses that file. A missing or
 * undecryptable file never throws, while a file that cannot be read raises SettingsFileError.
 */
#include "server/ConnectionSettingsFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/crypto/Cipher.h"
#include "support/TestSupport.h"

namespace orva::server {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Key text and hex IV shared by the encrypting and reading calls in these tests; a file can only
// be read back with the same pair.
const SettingsFileKey kKey{"TestKeyText-0123456789abc", "00112233445566778899AABBCCDDEEFF"};

TEST(ServerSettingsText, RecognisesOnlyExactKeysAtLineStart) {
  struct Case {
    const char* text;
    const char* database;
    const char* note;
  } cases[] = {
      {"[NOMBRE BD:  Planta Norte  ]", "Planta Norte", "blanks trimmed at both ends"},
      {"[NOMBRE BD: Planta", "", "no closing bracket gives an empty value"},
      {"[NOMBRE BD: A]resto]", "A", "cut at the first ]"},
      {"[NOMBRE BD: A] texto después", "A", "text after ] ignored"},
      {" [NOMBRE BD: A]", "", "leading blank: line ignored"},
      {"[nombre bd: A]", "", "other letter case: line ignored"},
      {"[NOMBRE BD: A]\r\n[NOMBRE BD: B]", "B", "later line wins"},
      {"[NOMBRE BD: A]\r[NOMBRE BD: B]\n[NOMBRE BD: C]", "C", "CR, LF and CR LF all end lines"},
      {"[NOMBRE BD: Año\xC3\xB1]", "Año\xC3\xB1", "UTF-8 kept"},
  };
  // A fresh ConnectionSettings for each case, so a value left over from an earlier case cannot
  // hide a line that was ignored.
  for (const auto& c : cases) {
    ConnectionSettings s;
    parseSettingsText(c.text, s);
    EXPECT_EQ(s.database, c.database) << c.note << ": " << c.text;
  }
}

TEST(ServerSettingsText, ReadsAllFourKeys) {
  ConnectionSettings s;
  // The first line has no recognised key and is skipped; the other three lines fill server, user
  // and password.
  parseSettingsText("comentario\r\n[SERVIDOR SQL: srv\\INST]\r\n[USUARIO CNX: sa]\r\n[PASSWORD CNX: p:a ss]\r\n", s);
  EXPECT_EQ(s.server, "srv\\INST");
  EXPECT_EQ(s.user, "sa");
  EXPECT_EQ(s.password, "p:a ss");  // the value starts after the first ":" only
}

TEST(ServerSettingsText, DecodesByteOrderMarksAndCodePage) {
  EXPECT_EQ(decodePlainText("\xEF\xBB\xBF[X]"), "[X]");
  // The length is given explicitly because the UTF-16 bytes contain NULs that would end a C
  // string. The same two characters come out whichever byte order the mark announces.
  EXPECT_EQ(decodePlainText(std::string("\xFF\xFE[\0\xF1\0]\0", 8)), "[\xC3\xB1]");
  EXPECT_EQ(decodePlainText(std::string("\xFE\xFF\0[\0\xF1\0]", 8)), "[\xC3\xB1]");
  EXPECT_EQ(decodePlainText("Espa\xF1"
                            "a \x80"),
            "Espa\xC3\xB1"
            "a \xE2\x82\xAC");  // Windows-1252
  EXPECT_EQ(decodePlainText("Espa\xC3\xB1"
                            "a"),
            "Espa\xC3\xB1"
            "a");  // valid UTF-8 stays
}

class ServerSettingsFiles : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path plain() const { return dir.path() / "orva.cfg"; }
  std::filesystem::path enc() const { return dir.path() / "orva.enc"; }
};

TEST_F(ServerSettingsFiles, EncryptsDeletesPlainAndReadsBack) {
  writeFile(plain(), "[NOMBRE BD: ORVAP_main]\n[SERVIDOR SQL: srv]\n[USUARIO CNX: u]\n[PASSWORD CNX: secreto]\n");
  EXPECT_TRUE(encryptSettingsFile(plain(), enc(), kKey));
  EXPECT_FALSE(std::filesystem::exists(plain()));
  std::string stored = readFile(enc());
  EXPECT_EQ(stored.find("secreto"), std::string::npos);
  EXPECT_EQ(stored.find('\n'), std::string::npos);  // one Base64 line, no byte-order mark
  // The encrypted text is the plain lines each ended by CR LF.
  EXPECT_EQ(crypto::decryptFromBase64(stored, crypto::keyFromText(kKey.keyText), crypto::ivFromHex(kKey.ivHex)),
            "[NOMBRE BD: ORVAP_main]\r\n[SERVIDOR SQL: srv]\r\n[USUARIO CNX: u]\r\n[PASSWORD CNX: secreto]\r\n");

  // Every field starts non-empty, so the checks prove that each one was overwritten from the file.
  ConnectionSettings s{"x", "x", "x", "x"};
  readSettingsFile(enc(), kKey, s);
  EXPECT_EQ(s.database, "ORVAP_main");
  EXPECT_EQ(s.server, "srv");
  EXPECT_EQ(s.user, "u");
  EXPECT_EQ(s.password, "secreto");
}

// Once the encrypted file exists, a new plain file is deleted and the call reports success, but
// the encrypted contents stay byte for byte as before.
TEST_F(ServerSettingsFiles, PlainFileBesideExistingEncryptedOneHasNoEffect) {
  writeFile(plain(), "[NOMBRE BD: Primera]\n");
  encryptSettingsFile(plain(), enc(), kKey);
  std::string before = readFile(enc());
  writeFile(plain(), "[NOMBRE BD: Segunda]\n");
  EXPECT_TRUE(encryptSettingsFile(plain(), enc(), kKey));
  EXPECT_FALSE(std::filesystem::exists(plain()));
  EXPECT_EQ(readFile(enc()), before);
}

TEST_F(ServerSettingsFiles, AcceptsBase64WithLineBreaks) {
  std::string b64 = crypto::encryptToBase64(std::string(100, 'x') + "\r\n[USUARIO CNX: largo]\r\n",
                                            crypto::keyFromText(kKey.keyText), crypto::ivFromHex(kKey.ivHex));
  std::string wrapped;
  // Breaks the Base64 text into 76-character lines ended by CR LF; the 100 filler characters make
  // it long enough to need several lines.
  for (size_t i = 0; i < b64.size(); i += 76) wrapped += b64.substr(i, 76) + "\r\n";
  writeFile(enc(), wrapped);
  ConnectionSettings s;
  readSettingsFile(enc(), kKey, s);
  EXPECT_EQ(s.user, "largo");
}

TEST_F(ServerSettingsFiles, MissingUndecryptableAndUnreadableFiles) {
  ConnectionSettings s{"keep", "keep", "keep", "keep"};
  readSettingsFile(enc(), kKey, s);  // no file: untouched, no error
  EXPECT_EQ(s.database, "keep");

  writeFile(plain(), "[NOMBRE BD: X]\n");
  encryptSettingsFile(plain(), enc(), kKey);
  bool undecryptable = false;
  // Same IV but different key text, so decryption fails: undecryptable is set and every field is
  // emptied.
  SettingsFileKey other{"OtraClaveDistinta-0123456", kKey.ivHex};
  readSettingsFile(enc(), other, s, &undecryptable);
  EXPECT_TRUE(undecryptable);
  EXPECT_EQ(s.database, "");  // all four emptied, no error
  EXPECT_EQ(s.password, "");

  // Text that is not Base64 is treated like a wrong key: it is flagged, not thrown.
  writeFile(enc(), "esto no es base64 !!!");
  EXPECT_NO_THROW(readSettingsFile(enc(), kKey, s, &undecryptable));
  EXPECT_TRUE(undecryptable);

  if (::geteuid() != 0) {  // root reads files whatever their mode
    ::chmod(enc().c_str(), 0);
    // A file with mode 0 cannot be opened, and unlike a missing file this throws
    // SettingsFileError.
    EXPECT_THROW(readSettingsFile(enc(), kKey, s), SettingsFileError);
  }
  std::filesystem::remove(enc());
  std::filesystem::create_directory(enc());  // a folder where the file should be: cannot be read
  EXPECT_THROW(readSettingsFile(enc(), kKey, s), SettingsFileError);
}

}  // namespace
}  // namespace orva::server
