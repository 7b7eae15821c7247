/*
 * Exercises the language-text layer in four parts. It checks the escaping of outer blanks and line
 * feeds in ini values, the lookup order for language files in the program folder and its Language
 * subfolder, the linked-in English resource, and a per-class registry of caption and hint
 * accessors. TSfLanguage objects built by LanguageIn load a language by name and fall back to
 * English key by key. They remember a current section and running key number for argument-less
 * GetString calls, and write texts onto component trees by tag. Later tests cover commands that
 * run on click, language file listing, a live form switching languages, and bounded cost on large
 * or damaged files.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <map>
#include <random>

#include "TestSupport.h"
#include "app/SfLanguage1.h"
#include "platform/ActnList.h"
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/Menus.h"
#include "platform/SysUtils.h"

namespace {

// Binary mode keeps "\r\n" and "\n" exactly as given, so the tests control the line ends the ini
// reader sees.
void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of this statement, before any caller
    // reads or loads the file.
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh program folder with a "Language" subfolder.
std::string MakeProgramFolder(const std::string& name)
{
    // The trailing backslash lets callers append file names directly, which is the form
    // FindLanguageFile's expected results take.
    std::string folder = TestTempFile(name) + "\\";
    // Return values are ignored, so a folder left by an earlier run is reused together with
    // whatever files it still holds.
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "Language").c_str(), nullptr);
    return folder;
}

}  // namespace

// A backslash-s decodes to one blank and a backslash-n to a line feed, while quotes and format
// specifiers pass through. In "a\\sn" the \s is consumed first, so the n that follows stays a
// letter instead of forming \n: the result is "a n".
TEST(LanguageText, EscapesDecodeBlanksBeforeLineFeeds)
{
    EXPECT_EQ(UnescapeLanguageText("\\sView\\s"), " View ");
    EXPECT_EQ(UnescapeLanguageText("Text:\\s\\s"), "Text:  ");
    EXPECT_EQ(UnescapeLanguageText("one\\ntwo"), "one\ntwo");
    EXPECT_EQ(UnescapeLanguageText("a\\sn"), "a n");
    EXPECT_EQ(UnescapeLanguageText("plain \"quoted\" %s"), "plain \"quoted\" %s");
    EXPECT_EQ(UnescapeLanguageText(""), "");
}

// Only leading and trailing blanks become \s and inner runs stay literal, so "Align Horiz. Center
// " gains a single \s at its end. A text made only of blanks has every blank escaped, since each
// is both leading and trailing.
TEST(LanguageText, EscapesEncodeLineFeedsAndOuterBlanksAndRoundTrip)
{
    EXPECT_EQ(EscapeLanguageText(" View "), "\\sView\\s");
    EXPECT_EQ(EscapeLanguageText("Align Horiz. Center "), "Align Horiz. Center\\s");
    EXPECT_EQ(EscapeLanguageText("a\nb"), "a\\nb");
    EXPECT_EQ(EscapeLanguageText("inner  blanks stay"), "inner  blanks stay");
    EXPECT_EQ(EscapeLanguageText("   "), "\\s\\s\\s");
    EXPECT_EQ(EscapeLanguageText(""), "");
    // Each sample is escaped and then unescaped, including a lone blank, a bare line feed, a pipe
    // and a percent sign, and must come back byte for byte.
    for (const char* text : {"", " ", "  x  ", "\n", " \n ", "line one\nline two ", "Caption|Hint", "100%"})
        EXPECT_EQ(UnescapeLanguageText(EscapeLanguageText(text)), text) << '"' << text << '"';
}

// Each file written is expected to win over the ones before it, so the expectations trace the
// lookup order from last to first. folder\Deutsch beats folder\Deutsch.ini, which beats
// Language\Deutsch, which beats Language\Deutsch.ini.
TEST(LanguageFiles, LookupTakesTheFirstFileThatExists)
{
    std::string folder = MakeProgramFolder("lookup");
    std::string language = folder + "Language\\";
    // With nothing on disk, and with an empty name, the lookup gives an empty string rather than a
    // guessed path.
    EXPECT_EQ(FindLanguageFile("Deutsch", folder), "");
    EXPECT_EQ(FindLanguageFile("", folder), "");

    WriteFile(language + "Deutsch.ini", "[Info]\n");
    EXPECT_EQ(FindLanguageFile("Deutsch", folder), language + "Deutsch.ini");
    WriteFile(language + "Deutsch", "[Info]\n");
    EXPECT_EQ(FindLanguageFile("Deutsch", folder), language + "Deutsch");
    WriteFile(folder + "Deutsch.ini", "[Info]\n");
    EXPECT_EQ(FindLanguageFile("Deutsch", folder), folder + "Deutsch.ini");
    WriteFile(folder + "Deutsch", "[Info]\n");
    EXPECT_EQ(FindLanguageFile("Deutsch", folder), folder + "Deutsch");

    // A name that is a path of its own comes first; an extension is changed to ".ini".
    std::string elsewhere = TestTempFile("elsewhere.lng");
    // Only the .ini sibling exists at first, so the lookup changes the .lng extension and finds
    // it.
    WriteFile(ChangeFileExt(elsewhere, ".ini"), "[Info]\n");
    EXPECT_EQ(FindLanguageFile(elsewhere, folder), ChangeFileExt(elsewhere, ".ini"));
    // Once the exact path exists too, it is taken ahead of its .ini sibling.
    WriteFile(elsewhere, "[Info]\n");
    EXPECT_EQ(FindLanguageFile(elsewhere, folder), elsewhere);

    // A folder of that name is not a language file.
    CreateDirectoryA((language + "Folder.ini").c_str(), nullptr);
    EXPECT_EQ(FindLanguageFile("Folder", folder), "");
}

TEST(LanguageFiles, TheBuiltInEnglishTextIsLinkedIn)
{
    std::string text;
    // ENGLISH and English load the same text, so the resource name is matched without regard to
    // case.
    ASSERT_TRUE(LoadLanguageResource("ENGLISH", text));
    std::string same;
    ASSERT_TRUE(LoadLanguageResource("English", same));
    EXPECT_EQ(text, same);
    EXPECT_NE(text.find("[Info]"), std::string::npos);
    EXPECT_NE(text.find("Language=English"), std::string::npos);
    // The resource holds values in escaped form, so the trailing blank of key 7004 appears as \s
    // here.
    EXPECT_NE(text.find("7004=Align Horiz. Center\\s"), std::string::npos);
    EXPECT_NE(text.find("3=File \"%s\" loading error: %d"), std::string::npos);
    TStringList lines;
    lines.SetText(text);
    // The text is parsed through an in-memory ini with an empty file name, so section sizes can be
    // counted without touching disk.
    std::unique_ptr<TMemIniFile, TObjectFree> ini(New<TMemIniFile>(std::string()));
    ini->SetStrings(&lines);
    std::map<std::string, int> counts;
    for (const char* section : {"Info", "Interface", "Const", "ErrorMessages"}) {
        TStringList keys;
        ini->ReadSection(section, &keys);
        counts[section] = keys.Count();
    }
    // These counts pin the shape of the built-in text: adding or removing a key in any of the four
    // sections changes them.
    EXPECT_EQ(counts, (std::map<std::string, int>{{"Info", 1}, {"Interface", 119}, {"Const", 17}, {"ErrorMessages", 3}}));
    // An unknown name and an empty name both report failure instead of returning some other text.
    EXPECT_FALSE(LoadLanguageResource("Klingon", text));
    EXPECT_FALSE(LoadLanguageResource("", text));
}

TEST(LanguageFiles, ProgramFolderIsTheExecutablesFolder)
{
    std::string folder = LanguageProgramFolder();
    ASSERT_FALSE(folder.empty());
    // The folder ends in a backslash, and joining it with the module's own file name must give an
    // existing file, the running executable.
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_TRUE(FileExists(folder + ExtractFileName(GetModuleFileNameStr(nullptr))));
}

namespace {

// A minimal component with plain Caption and Hint fields. SF_IMPLEMENT_COMPONENT registers it with
// the class system so that language accessors can be registered against its class.
class TLabelLike : public TComponent {
    SF_CLASS(TLabelLike)
public:
    using TComponent::TComponent;
    std::string Caption, Hint;
};
SF_IMPLEMENT_COMPONENT(TLabelLike, TComponent)

class TFancyLabel : public TLabelLike {
    SF_CLASS(TFancyLabel)
public:
    using TLabelLike::TLabelLike;
};
// TFancyLabel is declared as a descendant of TLabelLike and registers no texts of its own, so the
// lookup test relies on reaching the base class's entry.
SF_IMPLEMENT_COMPONENT(TFancyLabel, TLabelLike)

}  // namespace

// Only SetCaption is filled, so the entry found has an empty SetHint. A plain TComponent is not a
// TLabelLike and finds nothing, while TFancyLabel finds its base class's entry. After
// unregistering, the descendant finds nothing either.
TEST(LanguageFiles, TextsAreFoundByTheNearestRegisteredClass)
{
    TLanguageTexts texts;
    texts.SetCaption = [](TComponent* c, const std::string& s) { static_cast<TLabelLike*>(c)->Caption = s; };
    RegisterLanguageTexts(TLabelLike::StaticClass(), texts);
    std::unique_ptr<TComponent, TObjectFree> plain(New<TComponent>(nullptr));
    std::unique_ptr<TFancyLabel, TObjectFree> fancy(New<TFancyLabel>(nullptr));
    EXPECT_EQ(FindLanguageTexts(plain.get()), nullptr);
    const TLanguageTexts* found = FindLanguageTexts(fancy.get());
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->SetCaption);
    EXPECT_FALSE(found->SetHint);
    // The setter found through the descendant writes into the TFancyLabel, which shows the entry
    // is usable on subclasses and not only looked up.
    found->SetCaption(fancy.get(), "x");
    EXPECT_EQ(fancy->Caption, "x");
    UnregisterLanguageTexts(TLabelLike::StaticClass());
    EXPECT_EQ(FindLanguageTexts(fancy.get()), nullptr);
}

namespace {

using TLanguagePtr = std::unique_ptr<TSfLanguage, TObjectFree>;

// Each test gets its own language object pointed at its own folder rather than the process-wide
// instance, so no loaded language carries over between tests.
TLanguagePtr LanguageIn(const std::string& folder)
{
    TLanguagePtr language(New<TSfLanguage>());
    language->SetProgramFolder(folder);
    return language;
}

// A partial language file. Key 301 starts with a pipe, so its caption part is empty and only a
// hint follows, and 302 has three pipe-separated parts. Key 6010 uses \s escapes, and Const 8 is
// present but empty, which the tests expect to fall back to English.
const char* GermanText =
    "[Info]\n"
    "Language=Deutsch\n"
    "[Interface]\n"
    "202=Einrichten...\n"
    "301=|Seite hinzuf\xFCgen\n"
    "302=Eins|Zwei|Drei\n"
    "6010=\\sAnsicht\\s\n"
    "[Const]\n"
    "1=Projekt speichern?\n"
    "8=\n"
    "9=Titel\n";

// Registers TLabelLike's caption and hint for the duration of a test.
class TLabelTexts {
public:
    // Registers all four accessors for TLabelLike. Each lambda casts the component to TLabelLike,
    // so the entry is only sound for that class and its descendants.
    TLabelTexts()
    {
        TLanguageTexts texts;
        texts.GetCaption = [](TComponent* c) { return static_cast<TLabelLike*>(c)->Caption; };
        texts.SetCaption = [](TComponent* c, const std::string& s) { static_cast<TLabelLike*>(c)->Caption = s; };
        texts.GetHint = [](TComponent* c) { return static_cast<TLabelLike*>(c)->Hint; };
        texts.SetHint = [](TComponent* c, const std::string& s) { static_cast<TLabelLike*>(c)->Hint = s; };
        RegisterLanguageTexts(TLabelLike::StaticClass(), texts);
    }
    // Unregistering in the destructor keeps the class out of the registry for later tests, even
    // when an ASSERT ends a test early.
    ~TLabelTexts() { UnregisterLanguageTexts(TLabelLike::StaticClass()); }
};

// Creates a TLabelLike owned by owner, or by nothing when owner is null. Its tag selects the
// language key, and its caption shows afterwards whether any text was applied.
TLabelLike* Label(TComponent* owner, int tag, const std::string& caption = "form text")
{
    TLabelLike* label = New<TLabelLike>(owner);
    label->SetTag(tag);
    label->Caption = caption;
    return label;
}

}  // namespace

// Before any load GetString returns the caller's default. Every name loaded here, including an
// unknown and an empty one, ends with the built-in English text and an empty file name.
TEST(SfLanguage, WithNoFilesTheBuiltInEnglishTextIsUsed)
{
    TLanguagePtr language = LanguageIn(MakeProgramFolder("nofiles"));
    EXPECT_FALSE(language->IsLoaded());
    EXPECT_EQ(language->GetString(1, "default", "Const"), "default");
    for (const char* name : {"English", "Klingon", ""}) {
        language->LoadLanguage(name);
        ASSERT_TRUE(language->IsLoaded()) << name;
        EXPECT_EQ(language->GetFileName(), "");
        EXPECT_EQ(language->GetString(1, "", "Const"), "The project was modified. Save project?");
    }
    EXPECT_EQ(language->GetString(21, "", "Const"),
              "To add an image to the page use the Insert/Image item from the menu or the \"Insert image from file\" "
              "button from the toolbar.");
    EXPECT_EQ(language->GetString(18, "", "Const"),
              "In order to carry out this operation, the vector image needs to be rasterized.  Rasterize now?");
    EXPECT_EQ(language->GetString(3, "", "ErrorMessages"), "File \"%s\" loading error: %d");
    // Values are unescaped on read, so the \s stored after Center comes back as a blank.
    EXPECT_EQ(language->GetString(7004, "", "Interface"), "Align Horiz. Center ");
    // Calls with only a key read from the section of the last call that named one, here Interface.
    EXPECT_EQ(language->GetString(6010), " View ");
    EXPECT_EQ(language->GetString(114), "Text:  ");
    // A raw read keeps the leading pipe; splitting into caption and hint happens only when texts
    // are applied to components.
    EXPECT_EQ(language->GetString(301), "|Add Page");
    // Neither key finds a text in Info, so both calls return the default given.
    EXPECT_EQ(language->GetString(0, "none", "Info"), "none");
    EXPECT_EQ(language->GetString(-1, "none", "Info"), "none");
}

TEST(SfLanguage, FilesAreFoundInLookupOrder)
{
    std::string folder = MakeProgramFolder("order");
    TLanguagePtr language = LanguageIn(folder);
    WriteFile(folder + "Language\\Deutsch.ini", GermanText);
    language->LoadLanguage("Deutsch");
    // The Language subfolder copy is the only one present, so it is the file loaded.
    EXPECT_EQ(language->GetFileName(), folder + "Language\\Deutsch.ini");
    EXPECT_EQ(language->GetString(1, "", "Const"), "Projekt speichern?");

    WriteFile(folder + "Deutsch.ini", "[Const]\n1=Oben\n");
    // "Deutsch.ini" names the file itself, and folder\Deutsch.ini is found ahead of the copy in
    // the Language subfolder.
    language->LoadLanguage("Deutsch.ini");
    EXPECT_EQ(language->GetFileName(), folder + "Deutsch.ini");
    EXPECT_EQ(language->GetString(1, "", "Const"), "Oben");

    // Deleting the file falls back to the built-in text.
    DeleteFileA((folder + "Deutsch.ini").c_str());
    DeleteFileA((folder + "Language\\Deutsch.ini").c_str());
    language->LoadLanguage("Deutsch");
    // An empty file name marks that the built-in text is in use.
    EXPECT_EQ(language->GetFileName(), "");
    EXPECT_EQ(language->GetString(1, "", "Const"), "The project was modified. Save project?");
}

TEST(SfLanguage, KeysMissingFromALanguageFileComeFromEnglish)
{
    std::string folder = MakeProgramFolder("fallback");
    WriteFile(folder + "Language\\Deutsch.ini", GermanText);
    TLanguagePtr language = LanguageIn(folder);
    language->LoadLanguage("Deutsch");
    // Const 7 is absent from the Deutsch file and Const 8 is present but empty, so both take the
    // English text, while 9 keeps the file's own.
    EXPECT_EQ(language->GetString(7, "", "Const"), "Page");
    EXPECT_EQ(language->GetString(8, "", "Const"), "mm.");
    EXPECT_EQ(language->GetString(9, "", "Const"), "Titel");
    EXPECT_EQ(language->GetString(2, "caller's", "ErrorMessages"), "File \"%s\" uses LZW-compression. The current "
                                                                    "version of software does not support LZW-compression");
    // A key absent from both the file and English returns the caller's default.
    EXPECT_EQ(language->GetString(99, "caller's", "Const"), "caller's");

    std::vector<std::string> messages(20, "old");
    // LoadStrings fills element i from key i+1 and overwrites every element. Element 0 takes key 1
    // and element 19 takes key 20, and element 1 becomes empty because key 2 has no text anywhere.
    language->LoadStrings("Const", messages);
    EXPECT_EQ(messages[0], "Projekt speichern?");
    EXPECT_EQ(messages[1], "");  // no key 2 in any language
    EXPECT_EQ(messages[6], "Page");
    EXPECT_EQ(messages[8], "Titel");
    EXPECT_EQ(messages[19], "The resolution value is incorrect.  It has to be a positive value above 0.");

    std::vector<std::string> untouched(3, "keep");
    // An unknown section leaves the vector exactly as it was rather than clearing it.
    language->LoadStrings("NoSuchSection", untouched);
    EXPECT_EQ(untouched, std::vector<std::string>(3, "keep"));
}

TEST(SfLanguage, StringsByRunningNumberAndCurrentSection)
{
    TLanguagePtr language = LanguageIn(MakeProgramFolder("running"));
    language->LoadLanguage("English");
    // A call with a key stores its section and sets the running number to key plus one, here 8.
    EXPECT_EQ(language->GetString(7, "", "Const"), "Page");
    EXPECT_EQ(language->GetRunningNumber(), 8);
    // A call without a key reads the running number and advances it: 8 gives "mm.", and then -1
    // reads 9 as the running number too.
    EXPECT_EQ(language->GetString(), "mm.");
    EXPECT_EQ(language->GetString(-1), "Title");
    EXPECT_EQ(language->GetSection(), "Const");
    EXPECT_EQ(language->GetString(1002, "", "Interface"), "&About");
    // After Interface 1002 the next number, 1003, has no text, so the empty default comes back.
    EXPECT_EQ(language->GetString(), "");  // there is no key 1003
    // An explicit key with no section keeps the current section, Interface.
    EXPECT_EQ(language->GetString(1100), "Order");
    EXPECT_EQ(language->GetSection(), "Interface");
}

TEST(SfLanguage, SwitchingLanguageNotifiesAndKeepsTheSection)
{
    std::string folder = MakeProgramFolder("switch");
    WriteFile(folder + "Language\\Deutsch.ini", GermanText);
    TLanguagePtr language = LanguageIn(folder);
    int changes = 0;
    // The handler receives the language object as sender and counts one call per LoadLanguage.
    language->SetOnChange([&](TObject* sender) {
        EXPECT_EQ(sender, language.get());
        ++changes;
    });
    language->LoadLanguage("English");
    EXPECT_EQ(language->GetString(202, "", "Interface"), "Setup...");
    language->LoadLanguage("Deutsch");
    EXPECT_EQ(changes, 2);
    // The section and running number survive the switch: after reading Interface 202 the next
    // number is still 203.
    EXPECT_EQ(language->GetSection(), "Interface");
    EXPECT_EQ(language->GetRunningNumber(), 203);
    EXPECT_EQ(language->GetString(202), "Einrichten...");
    language->LoadLanguage("English");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(language->GetString(202), "Setup...");
}

TEST(SfLanguage, LangIdSetsTheThreadLocale)
{
    std::string folder = MakeProgramFolder("langid");
    // LangId in the Info section is applied to the thread locale when the file loads.
    WriteFile(folder + "Language\\Locale.ini", "[Info]\nLanguage=Locale\nLangId=1031\n");
    LCID before = GetThreadLocale();
    TLanguagePtr language = LanguageIn(folder);
    language->LoadLanguage("Locale");
    EXPECT_EQ(GetThreadLocale(), 1031u);
    // The test restores the locale itself, then checks that loading English leaves it untouched.
    SetThreadLocale(before);
    language->LoadLanguage("English");
    EXPECT_EQ(GetThreadLocale(), before);
}

TEST(SfLanguage, TextsGoOnComponentsByTag)
{
    TLabelTexts registration;
    std::string folder = MakeProgramFolder("apply");
    WriteFile(folder + "Language\\Deutsch.ini", GermanText);
    TLanguagePtr language = LanguageIn(folder);
    language->LoadLanguage("English");

    std::unique_ptr<TComponent, TObjectFree> form(New<TComponent>(nullptr));
    TLabelLike* hintOnly = Label(form.get(), 301);
    TLabelLike* captionOnly = Label(form.get(), 202);
    TLabelLike* untagged = Label(form.get(), 0);
    TLabelLike* nested = Label(untagged, 7004);
    TLabelLike* negative = Label(form.get(), -1);
    TLabelLike* unknownKey = Label(form.get(), 31337);
    TLabelLike* escaped = Label(form.get(), 6010);
    TComponent* plain = New<TComponent>(form.get());
    plain->SetTag(202);

    // ApplyToTree walks everything the form owns and sets texts by tag through the registered
    // accessors.
    language->ApplyToTree(form.get(), "Interface");
    // Key 301 has an empty caption part, so only the hint changes. Tag 0, a negative tag and a key
    // with no text change nothing.
    EXPECT_EQ(hintOnly->Caption, "form text");
    EXPECT_EQ(hintOnly->Hint, "Add Page");
    EXPECT_EQ(captionOnly->Caption, "Setup...");
    EXPECT_EQ(captionOnly->Hint, "");
    EXPECT_EQ(untagged->Caption, "form text");
    // The nested label is owned by an untagged label and is still reached, so the walk descends
    // through components that take no text themselves.
    EXPECT_EQ(nested->Caption, "Align Horiz. Center ");
    EXPECT_EQ(negative->Caption, "form text");
    EXPECT_EQ(unknownKey->Caption, "form text");
    EXPECT_EQ(escaped->Caption, " View ");

    language->LoadLanguage("Deutsch");
    TLabelLike* threeParts = Label(form.get(), 302);
    // With an empty section the texts still come from Interface, the section used before. The
    // label created after the switch is included because the walk starts afresh.
    language->ApplyToTree(form.get(), "");
    EXPECT_EQ(captionOnly->Caption, "Einrichten...");
    EXPECT_EQ(hintOnly->Hint, "Seite hinzuf\xFC" "gen");
    // Only the first pipe splits the value: "Eins" becomes the caption and the rest, pipes
    // included, becomes the hint.
    EXPECT_EQ(threeParts->Caption, "Eins");
    EXPECT_EQ(threeParts->Hint, "Zwei|Drei");
    EXPECT_EQ(escaped->Caption, " Ansicht ");
    // Not in the German file: the English text, not the one left from before.
    EXPECT_EQ(nested->Caption, "Align Horiz. Center ");
}

// A registered ForEachChild replaces the owned components as the children visited. Listed, owned
// by nothing, takes key 1001, while the label the container owns keeps its text. An ordinary owner
// is still descended, so owned takes 1002.
TEST(SfLanguage, ContainersNameTheirOwnChildren)
{
    TLabelTexts registration;
    TLanguagePtr language = LanguageIn(MakeProgramFolder("container"));
    language->LoadLanguage("English");
    std::unique_ptr<TComponent, TObjectFree> form(New<TComponent>(nullptr));
    std::unique_ptr<TLabelLike, TObjectFree> listed(Label(nullptr, 1001));
    TLabelLike* owner = Label(form.get(), 0);
    TLabelLike* owned = Label(owner, 1002);

    // A container (like an action list) whose texts live in components it does not own.
    TLanguageTexts texts;
    // The visitor hands over a component the container does not own; that is the case an action
    // list presents.
    texts.ForEachChild = [&](TComponent*, const std::function<void(TComponent*)>& visit) { visit(listed.get()); };
    RegisterLanguageTexts(TFancyLabel::StaticClass(), texts);
    TFancyLabel* list = New<TFancyLabel>(form.get());
    TLabelLike* ownedByList = Label(list, 1002);
    language->ApplyToTree(form.get(), "Interface");
    // Unregistering right after the apply keeps the registration from outliving this test if a
    // later expectation fails.
    UnregisterLanguageTexts(TFancyLabel::StaticClass());

    EXPECT_EQ(listed->Caption, "&Sheetfold Help");
    EXPECT_EQ(ownedByList->Caption, "form text");
    EXPECT_EQ(owned->Caption, "&About");
}

TEST(SfLanguage, StoredTextsReachTheFileAndReadBack)
{
    TLabelTexts registration;
    std::string folder = MakeProgramFolder("store");
    WriteFile(folder + "Language\\Mine.ini", "[Info]\nLanguage=Mine\n");
    TLanguagePtr language = LanguageIn(folder);
    language->LoadLanguage("Mine");
    std::unique_ptr<TLabelLike, TObjectFree> label(Label(nullptr, 500, " View "));
    label->Hint = "two\nlines";
    // StoreFromComponent escapes caption and hint separately and joins them with a pipe. The blank
    // at each end of " View " becomes \s and the line feed becomes \n.
    language->StoreFromComponent(500, label.get(), "Interface");
    std::unique_ptr<TLabelLike, TObjectFree> captionOnly(Label(nullptr, 501, "Cut "));
    // With an empty section the text goes into the current one, Interface. The hint is empty, so
    // only the caption with its escaped trailing blank is written.
    language->StoreFromComponent(501, captionOnly.get(), "");

    // Reading the file through a separate ini object shows the store reached disk and not only
    // memory.
    std::unique_ptr<TMemIniFile, TObjectFree> file(New<TMemIniFile>(folder + "Language\\Mine.ini"));
    EXPECT_EQ(file->ReadString("Interface", "500", ""), "\\sView |two\\nlines");
    EXPECT_EQ(file->ReadString("Interface", "501", ""), "Cut\\s");

    language->LoadLanguage("Mine");
    std::unique_ptr<TLabelLike, TObjectFree> copy(Label(nullptr, 500, ""));
    // After reloading, applying key 500 splits and unescapes the stored value back into both
    // fields.
    language->ApplyToComponent(500, copy.get(), "Interface");
    EXPECT_EQ(copy->Caption, " View ");
    EXPECT_EQ(copy->Hint, "two\nlines");
}

TEST(SfLanguage, TheProcessHasOneLanguageObject)
{
    // Instance creates the object on first use and returns the same pointer until FreeInstance.
    TSfLanguage* first = TSfLanguage::Instance();
    EXPECT_EQ(TSfLanguage::Instance(), first);
    EXPECT_EQ(first->GetProgramFolder(), LanguageProgramFolder());
    TSfLanguage::FreeInstance();
    // A second FreeInstance in a row is accepted, and Instance then builds a new object.
    TSfLanguage::FreeInstance();
    EXPECT_NE(TSfLanguage::Instance(), nullptr);
    TSfLanguage::FreeInstance();
}

namespace {

// Exposes the protected Click of TGraphicControl so tests can fire the control's click directly.
class TClickable : public TGraphicControl {
    SF_CLASS(TClickable)
public:
    using TGraphicControl::TGraphicControl;
    using TGraphicControl::Click;
};
SF_IMPLEMENT_COMPONENT(TClickable, TGraphicControl)

class TCountingCommand : public TCommand {
    SF_CLASS(TCountingCommand)
public:
    using TCommand::TCommand;
    // Counts each run so tests can see how many clicks reached the command.
    void Execute() override { ++Runs; }
    int Runs = 0;
};
SF_IMPLEMENT_ABSTRACT(TCountingCommand, TCommand)

class TTargetForm : public TComponent, public ILanguageTarget {
public:
    using TComponent::TComponent;
    // Records every language name it is asked to apply, in order.
    void ApplyLanguage(const std::string& name) override { Applied.push_back(name); }
    std::vector<std::string> Applied;
};

// The unit's start and end around one test.
class TLanguageUnit {
public:
    // InitSfLanguage and DoneSfLanguage bracket the tests that apply texts to controls, menu items
    // and actions; the destructor runs even when an assertion returns early.
    TLanguageUnit() { InitSfLanguage(); }
    ~TLanguageUnit() { DoneSfLanguage(); }
};

}  // namespace

TEST(LanguageCommand, CommandsRunWhenTheirOwnerIsClicked)
{
    std::unique_ptr<TClickable, TObjectFree> control(New<TClickable>(nullptr));
    std::unique_ptr<TMenuItem, TObjectFree> item(New<TMenuItem>(nullptr));
    std::unique_ptr<TComponent, TObjectFree> other(New<TComponent>(nullptr));
    // Each command takes its owner as first argument and is freed together with that owner.
    auto* onControl = New<TCountingCommand>(control.get(), nullptr);
    auto* onItem = New<TCountingCommand>(item.get(), nullptr);
    auto* unbound = New<TCountingCommand>(other.get(), nullptr);
    control->Click();
    control->Click();
    item->Click();
    // Two clicks on the control run its command twice and one menu click runs the item's once. A
    // command whose owner is a plain component is never run.
    EXPECT_EQ(onControl->Runs, 2);
    EXPECT_EQ(onItem->Runs, 1);
    EXPECT_EQ(unbound->Runs, 0);

    // A command freed before its owner leaves no handler behind.
    onControl->Free();
    // Freeing the command clears the control's OnClick, so the click that follows has no handler
    // to call.
    EXPECT_FALSE(static_cast<bool>(control->OnClick));
    control->Click();
}

TEST(LanguageCommand, LanguageCommandsAskTheirFormToApplyTheirLanguage)
{
    std::unique_ptr<TTargetForm, TObjectFree> form(New<TTargetForm>(nullptr));
    std::unique_ptr<TMenuItem, TObjectFree> item(New<TMenuItem>(form.get()));
    // The second argument names the form to notify. On a click the command passes its language
    // name to that form's ApplyLanguage.
    auto* command = New<TLanguageCommand>(item.get(), form.get());
    command->SetLanguageName("Deutsch.ini");
    item->Click();
    EXPECT_EQ(form->Applied, std::vector<std::string>{"Deutsch.ini"});

    std::unique_ptr<TComponent, TObjectFree> plainForm(New<TComponent>(nullptr));
    std::unique_ptr<TMenuItem, TObjectFree> other(New<TMenuItem>(nullptr));
    New<TLanguageCommand>(other.get(), plainForm.get())->SetLanguageName("x.ini");
    other->Click();
    // The plain component does not implement ILanguageTarget, so its click reaches no form and the
    // first form's list keeps one entry.
    EXPECT_EQ(form->Applied.size(), 1u);
}

TEST(LanguageCommand, ControlsItemsAndActionsTakeTheirTexts)
{
    TLanguageUnit unit;
    TLanguagePtr language = LanguageIn(MakeProgramFolder("standard"));
    language->LoadLanguage("English");
    std::unique_ptr<TComponent, TObjectFree> form(New<TComponent>(nullptr));
    TClickable* button = New<TClickable>(form.get());
    button->SetTag(202);
    TClickable* toolButton = New<TClickable>(form.get());
    toolButton->SetTag(301);
    TMenuItem* item = New<TMenuItem>(form.get());
    item->SetTag(400);
    TActionList* list = New<TActionList>(form.get());
    TAction* action = New<TAction>(form.get());
    action->SetTag(1101);
    action->SetActionList(list);

    // With the unit initialised, the tags on a button, a menu item and an action select their
    // texts. The action takes key 1101 though the form owns it and it belongs to a list.
    language->ApplyToTree(form.get(), "Interface");
    EXPECT_EQ(button->GetCaption(), "Setup...");
    EXPECT_EQ(toolButton->GetHint(), "Add Page");
    EXPECT_EQ(item->GetCaption(), "&File");
    EXPECT_EQ(action->GetCaption(), "Bring to Front");

    button->SetHint("A hint");
    // An empty section stores into the current one. GetString then reads the joined caption and
    // hint from memory without a reload.
    language->StoreFromComponent(202, button, "");
    EXPECT_EQ(language->GetString(202), "Setup...|A hint");
}

TEST(LanguageFiles, TheLanguageFolderIsListedWithDisplayNames)
{
    std::string folder = MakeProgramFolder("menu");
    // An empty Language folder gives an empty list.
    EXPECT_TRUE(ListLanguageFiles(folder).empty());
    WriteFile(folder + "Language\\Deutsch.ini", GermanText);
    WriteFile(folder + "Language\\Plain.INI", "[Const]\n1=x\n");
    WriteFile(folder + "Language\\Blank.ini", "[Info]\nLanguage=\n");
    WriteFile(folder + "Language\\Backup.inix", "[Info]\nLanguage=Old\n");
    WriteFile(folder + "Language\\readme.txt", "");
    CreateDirectoryA((folder + "Language\\Folder.ini").c_str(), nullptr);

    // Only plain files ending in .ini, matched without regard to case, are listed; .inix, .txt and
    // a folder named Folder.ini are left out.
    std::vector<TLanguageFile> files = ListLanguageFiles(folder);
    std::map<std::string, std::string> names;
    for (const TLanguageFile& file : files)
        names[file.FileName] = file.DisplayName;
    // Where Info gives no language name, or an empty one, the display name is the file name
    // without its extension.
    EXPECT_EQ(names, (std::map<std::string, std::string>{
                         {"Blank.ini", "Blank"}, {"Deutsch.ini", "Deutsch"}, {"Plain.INI", "Plain"}}));

    // Each listed name loads its own file.
    TLanguagePtr language = LanguageIn(folder);
    // The listed FileName passed to LoadLanguage is found in the Language subfolder.
    language->LoadLanguage("Deutsch.ini");
    EXPECT_EQ(language->GetFileName(), folder + "Language\\Deutsch.ini");
}

TEST(LanguageCommand, ALiveFormSwitchesToAnotherLanguageAndBack)
{
    TLanguageUnit unit;
    std::string folder = MakeProgramFolder("liveform");
    WriteFile(folder + "Language\\Deutsch.ini", GermanText);
    TLanguagePtr language = LanguageIn(folder);
    std::unique_ptr<TForm, TObjectFree> form(New<TForm>(nullptr));
    TButton* button = New<TButton>(form.get());
    button->SetParent(form.get());
    button->SetTag(202);
    TLabel* label = New<TLabel>(form.get());
    label->SetParent(form.get());
    label->SetTag(6010);
    // HandleNeeded creates the windows before the first apply, so the texts must pass through to
    // existing window handles.
    form->HandleNeeded();

    // Reads the text straight from the window rather than from the control's property, so it shows
    // what Windows holds.
    auto windowText = [](TWinControl* control) {
        char text[64] = {};
        GetWindowTextA(control->GetHandle(), text, sizeof(text));
        return std::string(text);
    };
    // Switching English, Deutsch, English shows that each apply replaces the previous texts in
    // both directions.
    for (const char* name : {"English", "Deutsch", "English"}) {
        language->LoadLanguage(name);
        language->ApplyToTree(form.get(), "Interface");
        bool german = std::string(name) == "Deutsch";
        EXPECT_EQ(windowText(button), german ? "Einrichten..." : "Setup...") << name;
        EXPECT_EQ(label->GetCaption(), german ? " Ansicht " : " View ") << name;
    }
}

// A language file of 7,000 sections loads and gives every string in time in proportion to its size,
// and damaged language files load as text does: no stall, no crash, no memory beyond their size.
TEST(SfLanguage, LargeAndDamagedLanguageFilesLoadInBoundedTime)
{
    std::string folder = MakeProgramFolder("large");
    TLanguagePtr language = LanguageIn(folder);
    // CRLF line ends, and one escape in every value, so unescaping is part of the timed work.
    std::string large = "[Info]\r\nLanguage=Large\r\n";
    for (int s = 0; s < 7000; ++s) {
        large += "[Section" + std::to_string(s) + "]\r\n";
        for (int k = 1; k <= 3; ++k)
            large += std::to_string(k) + "=Text\\s" + std::to_string(s * 10 + k) + "\r\n";
    }
    WriteFile(folder + "Language\\Large.ini", large);
    TCaseWatch watch;
    // Begin starts measuring under a label and End returns the figure compared with the bound
    // below.
    watch.Begin("7000 sections");
    language->LoadLanguage("Large");
    for (int s = 0; s < 7000; ++s) {
        // Each section's first key is read with an explicit section and the next two by running
        // number, 21,000 lookups in all.
        ASSERT_EQ("Text " + std::to_string(s * 10 + 1), language->GetString(1, "", "Section" + std::to_string(s)));
        ASSERT_EQ("Text " + std::to_string(s * 10 + 2), language->GetString());
        ASSERT_EQ("Text " + std::to_string(s * 10 + 3), language->GetString());
    }
    // 32 << 20 is 33,554,432.
    EXPECT_LT(watch.End(), size_t(32) << 20);

    // A fixed seed gives the same sequence of damaged files on every run.
    std::mt19937 random(31);
    const char specials[] = {'[', ']', '=', ';', '|', '\\', '\0', '\r', '\n', '\xFF'};
    for (int round = 0; round < 100; ++round) {
        std::string text = GermanText;
        // Each round overwrites 1 to 10 random bytes of the Deutsch text with delimiters, escape
        // starts, NUL, line breaks or a high byte.
        for (int i = 0, n = 1 + int(random() % 10); i < n; ++i)
            text[random() % text.size()] = specials[random() % sizeof(specials)];
        WriteFile(folder + "Language\\Damaged.ini", text);
        watch.Begin("damaged #" + std::to_string(round));
        language->LoadLanguage("Damaged");
        // Only the absence of stalls and crashes, and the bound from End, are checked; the strings
        // read back are ignored.
        for (const char* section : {"Const", "Interface", "ErrorMessages", "Info"})
            for (int key = 0; key < 30; ++key)
                language->GetString(key, "", section);
        // 16 << 20 is 16,777,216.
        EXPECT_LT(watch.End(), size_t(16) << 20);
    }
}
