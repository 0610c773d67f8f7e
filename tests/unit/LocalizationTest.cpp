// The user's languages from the environment, and a bundle's translated string tables.
#include <Foundation/NSBundle.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <unistd.h>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One environment, given as a name-to-value map, and the language list it must yield.
struct LanguagesCase {
  const char* what;
  std::map<std::string, std::string> environment;
  std::vector<std::string> languages;
};

TEST(PreferredLanguages, FollowTheLocaleVariablesAsGettextDoes) {
  // LANGUAGE comes first, then the first of LC_ALL, LC_MESSAGES and LANG, with the codeset after
  // '.' and the modifier after '@' dropped. Each region code is followed by its bare language, so
  // "es:fr_CA" plus de_DE gives es, fr_CA, fr, de_DE, de. LANGUAGE counts only when a locale is
  // set and it is not C or POSIX. The list stops at the first English entry, and empty entries and
  // repeats are dropped.
  const LanguagesCase cases[] = {
      {"nothing set", {}, {}},
      {"LANG alone", {{"LANG", "de_DE.UTF-8"}}, {"de_DE", "de"}},
      {"modifier and codeset go", {{"LANG", "de_AT.ISO-8859-15@euro"}}, {"de_AT", "de"}},
      {"LC_MESSAGES before LANG",
       {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}},
       {"fr_FR", "fr"}},
      {"LC_ALL before both",
       {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LC_ALL", "es_ES.UTF-8"}},
       {"es_ES", "es"}},
      {"LANGUAGE before the locale",
       {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "es:fr_CA"}},
       {"es", "fr_CA", "fr", "de_DE", "de"}},
      {"LANGUAGE is ignored in the C locale", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, {}},
      {"LANGUAGE is ignored without a locale", {{"LANGUAGE", "de"}}, {}},
      {"POSIX", {{"LC_ALL", "POSIX"}}, {}},
      {"English ends the list: its texts are the tables' own",
       {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:en_GB:de"}},
       {"fr"}},
      {"an English locale", {{"LANG", "en_US.UTF-8"}}, {}},
      {"empty entries and repeats",
       {{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", ":fr::fr_FR"}},
       {"fr", "fr_FR"}},
  };
  for (const LanguagesCase& c : cases) {
    // Stands in for getenv, returning nullptr for an unset name, so the real environment is never
    // read.
    auto get = [&c](const char* name) -> const char* {
      auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_THAT(NSPreferredLanguagesFromEnvironment(get), ElementsAreArray(c.languages)) << c.what;
  }
}

// A bundle with an English table of three texts, a German translation of one of them and a
// French translation of another.
class TranslatedBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps this folder apart from those of other test processes
    // running at the same time.
    folder_ = std::filesystem::temp_directory_path() /
              ("tandrel-localization-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_ / "Contents/Resources/de.lproj");
    std::filesystem::create_directories(folder_ / "Contents/Resources/fr.lproj");
    write("Contents/Info.plist", {{"CFBundleName", "Test"}});
    write("Contents/Resources/Localizable.strings",
          {{"Title", "Title"}, {"Button", "OK"}, {"Only.English", "English"}});
    write("Contents/Resources/de.lproj/Localizable.strings", {{"Title", "Titel"}});
    write("Contents/Resources/fr.lproj/Localizable.strings",
          {{"Title", "Titre"}, {"Button", "D'accord"}});
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Writes a plist dictionary of string keys and texts, exactly as given and with no escaping.
  void write(const std::string& file, const std::map<std::string, std::string>& texts) {
    std::ofstream out(folder_ / file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, text] : texts) {
      out << "<key>" << key << "</key><string>" << text << "</string>\n";
    }
    out << "</dict>\n</plist>\n";
  }

  std::unique_ptr<NSBundle> open(const std::vector<std::string>& languages) {
    // The languages are passed explicitly, so the result does not depend on the environment.
    return NSBundle::bundleWithPath(folder_.string(), languages);
  }

  std::filesystem::path folder_;
};

TEST_F(TranslatedBundle, EachKeyComesFromTheFirstLanguageThatHasItThenEnglishThenTheDefault) {
  struct Case {
    std::vector<std::string> languages;
    const char* key;
    const char* text;
  } cases[] = {
      {{}, "Title", "Title"},
      {{"de"}, "Title", "Titel"},
      {{"de"}, "Button", "OK"},  // not translated: the English text
      {{"de", "fr"}, "Button", "D'accord"},
      {{"fr", "de"}, "Title", "Titre"},
      {{"de_AT", "de"}, "Title", "Titel"},  // no de_AT.lproj: German
      {{"it"}, "Title", "Title"},
      {{"fr"}, "Only.English", "English"},
      {{"fr"}, "Nowhere", "default"},
  };
  // Each key comes from the first listed language whose folder has it, then from the base English
  // table, then from the default argument. de_AT has no folder of its own, so the listed de
  // answers.
  for (const Case& c : cases) {
    std::unique_ptr<NSBundle> bundle = open(c.languages);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->localizedStringForKey(c.key, "default", "Localizable"), c.text)
        << c.key << " in " << ::testing::PrintToString(c.languages);
  }
  // Only languages that have a folder are kept, in the order given: it and de_AT have none.
  EXPECT_THAT(open({"it", "de_AT", "de", "fr"})->preferredLocalizations(), ElementsAre("de", "fr"));
  // A table that does not exist yields the default argument.
  EXPECT_EQ(open({"de"})->localizedStringForKey("Title", "default", "NoSuchTable"), "default");
}

TEST_F(TranslatedBundle, ABundleOpenedWithoutLanguagesFollowsTheEnvironment) {
  const char* saved = std::getenv("LC_ALL");
  std::string before = saved ? saved : "";
  ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
  std::unique_ptr<NSBundle> bundle = NSBundle::bundleWithPath(folder_.string());
  saved ? ::setenv("LC_ALL", before.c_str(), 1) : ::unsetenv("LC_ALL");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->localizedStringForKey("Title", "", ""), "Titre");
}

// The pane's own translations: each language translates every text of the English table.
TEST(PaneTranslations, EveryLanguageHasEveryTextOfThePane) {
  // The resources folder of the built pane, from the path fixed when the tests were compiled.
  const std::string resources = std::string(TANDREL_PANE_BUNDLE_PATH) + "/Contents/Resources/";
  auto read = [](const std::string& path) -> std::optional<PropertyList> {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return NSPropertyListFromXML(text.str());
  };
  std::optional<PropertyList> english = read(resources + "Localizable.strings");
  ASSERT_TRUE(english && english->dictionary());
  for (const char* language : {"de", "fr", "es"}) {
    std::optional<PropertyList> translated =
        read(resources + language + ".lproj/Localizable.strings");
    ASSERT_TRUE(translated && translated->dictionary()) << language;
    // The key sets must match English with order ignored, so there can be no missing or extra
    // keys.
    EXPECT_THAT(translated->dictionary()->allKeys(),
                ::testing::UnorderedElementsAreArray(english->dictionary()->allKeys()))
        << language;
    std::unique_ptr<NSBundle> bundle =
        NSBundle::bundleWithPath(TANDREL_PANE_BUNDLE_PATH, {language});
    ASSERT_TRUE(bundle);
    // One key must differ from its English text, which shows that the bundle actually picks up the
    // language's folder.
    EXPECT_NE(bundle->localizedStringForKey("Update.Installed.Title", "", ""),
              english->dictionary()->objectForKey("Update.Installed.Title")->string()->c_str())
        << language;
  }
}

}  // namespace
