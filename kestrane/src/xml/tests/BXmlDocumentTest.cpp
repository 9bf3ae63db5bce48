/*
 * Tests BXmlDocument together with the element handles and lists by writing real files in a
 * temporary folder and reading them back. Some tests save with one document and load with another;
 * others hand literal XML to the fixture's parse and check what the handles report. Output
 * variables usually start with a value that differs from the expected one, so a reader that
 * returns true without writing is caught. Recorded message boxes show whether a failure was silent
 * or reported.
 */
#include "kestrane/src/xml/BXmlDocument.h"

#include "common/TextCodec.h"
#include "kestrane/src/testing/RecordingMessages.h"
#include "kestrane/src/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The path's bytes are taken as UTF-8, since the document's Load and Save are given wide strings.
std::wstring wide(const fs::path& p) {
    return common::TextCodec::fromUtf8(p.string());
}

// Binary mode keeps the bytes as saved. A file that can't be opened gives an empty string, so a
// later search in the text fails.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test goes on to parse it.
    std::ofstream(p, std::ios::binary) << text;
}

// The path sits in single quotes for the shell, so it must not contain one itself. If xmllint
// isn't installed the command also returns nonzero, and the caller's expectation fails.
bool xmllintAccepts(const fs::path& p) {
    const std::string command = "xmllint --noout '" + p.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Fixture that keeps one open document for parse. Each call to parse replaces reader_, so handles
// from an earlier call must not be used after the next one. Members are destroyed in reverse
// order, which closes the document before the temporary folder goes.
class BXmlDocumentTest : public ::testing::Test {
protected:
    // Parses a file of the given text; the document stays open for the test's reads.
    BXmlElement parse(const std::string& text) {
        // The counter gives each call its own file: in0.xml, in1.xml and so on.
        const fs::path file = dir_ / ("in" + std::to_string(files_++) + ".xml");
        writeFile(file, text);
        // A null root name opens the document for reading; one made with a root name is for
        // writing and refuses to load.
        reader_.emplace(nullptr);
        return reader_->Load(wide(file));
    }

    TempFolder dir_{"kestrane-xml"};
    RecordingMessages messages_;
    std::optional<BXmlDocument> reader_;
    int files_ = 0;
};

TEST_F(BXmlDocumentTest, NestedElementsAreSavedIndentedAndReadBack) {
    const fs::path file = dir_ / "out.xml";
    {
        // The inner scope destroys the writing document before the file is read back, so the
        // checks depend only on what reached the disk.
        BXmlDocument doc("R");
        doc.OpenElement("A");
        doc.WriteInt(5, "B");
        doc.WriteBool(false, "C");
        doc.CloseElement();
        doc.WriteElement(L"", "Empty");
        ASSERT_TRUE(doc.Save(wide(file)));
    }
    // The library's pretty printer sets blank lines between some elements; the indentation counts.
    std::string text;
    std::istringstream lines(readFile(file));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) text += line + "\n";
    }
    EXPECT_NE(text.find("<R>\n  <A>\n    <B>5</B>\n    <C>false</C>\n  </A>\n"), std::string::npos) << text;
    EXPECT_TRUE(xmllintAccepts(file));
    // After a successful save, no file named after the target with ".tmp" and the process id may
    // be left over.
    EXPECT_FALSE(fs::exists(dir_ / ("out.xml.tmp" + std::to_string(getpid()))));

    BXmlDocument in(nullptr);
    const BXmlElement root = in.Load(wide(file));
    ASSERT_TRUE(root.IsValid());
    EXPECT_TRUE(root.HasName("R"));
    const BXmlElement a = root.GetChild("A");
    std::int32_t b = 0;
    // Starts as true so that reading "false" has to change it.
    bool c = true;
    EXPECT_TRUE(a.ReadInt(b, "B"));
    EXPECT_TRUE(a.ReadBool(c, "C"));
    EXPECT_EQ(b, 5);
    EXPECT_FALSE(c);
    // An empty element is still present: the read succeeds and replaces the old text with an empty
    // string.
    std::wstring empty = L"x";
    EXPECT_TRUE(root.ReadText(empty, "Empty"));
    EXPECT_EQ(empty, L"");
    EXPECT_TRUE(messages_.boxes.empty());
}

// Each value probes a limit or a format: a negative short, floats with six decimals, a number
// beyond 32 bits and the smallest 32-bit integer. 0.5 and -93 are exact in binary, so no rounding
// shows in their digits.
TEST_F(BXmlDocumentTest, NumbersAreWrittenInTheirFixedForms) {
    const fs::path file = dir_ / "numbers.xml";
    {
        BXmlDocument doc("R");
        doc.WriteShort(-1, "S");
        doc.WriteFloat(0.5f, "F");
        doc.WriteFloat(-93.0f, "G");
        doc.WriteInt64(std::int64_t{1} << 40, "L");
        // Written as a subtraction because 2147483648 doesn't fit in an int literal.
        doc.WriteInt(-2147483647 - 1, "I");
        ASSERT_TRUE(doc.Save(wide(file)));
    }
    const std::string text = readFile(file);
    for (const char* expected : {"<S>-1</S>", "<F>0.500000</F>", "<G>-93.000000</G>", "<L>1099511627776</L>",
                                 "<I>-2147483648</I>"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

TEST_F(BXmlDocumentTest, TextBeyondAsciiSurvivesARoundTrip) {
    // Mixes a Latin letter with an umlaut, two Chinese characters, a character beyond 16 bits (the
    // surrogate pair D834 DD1E in UTF-16) and markup characters that must be escaped in the file.
    const std::wstring value = L"B\u00fcro \u6771\u4eac \U0001D11E <&>";
    const fs::path file = dir_ / "text.xml";
    {
        BXmlDocument doc("R");
        doc.WriteElement(value, "V");
        ASSERT_TRUE(doc.Save(wide(file)));
    }
    BXmlDocument in(nullptr);
    std::wstring read;
    EXPECT_TRUE(in.Load(wide(file)).ReadText(read, "V"));
    EXPECT_EQ(read, value);
}

TEST_F(BXmlDocumentTest, RepeatedNamesGiveTheLastByNameAndAllInTheList) {
    // The root has seven child nodes here: four runs of white space, a comment and the two X
    // elements.
    const BXmlElement root = parse("<R>\n <X>1</X>\n <!-- note -->\n <X>2</X>\n</R>");
    std::int32_t x = 0;
    EXPECT_TRUE(root.ReadInt(x, "X"));
    EXPECT_EQ(x, 2);
    // Building the list removes the five other nodes from the tree, which leaves the X elements at
    // indexes 0 and 1.
    const BXmlElementList all = root.GetChildList(nullptr);
    ASSERT_EQ(all.GetCount(), 2);
    EXPECT_EQ(all.GetAt(0).GetText(), L"1");
    EXPECT_EQ(all.GetAt(1).GetText(), L"2");
    EXPECT_FALSE(all.GetAt(2).IsValid());
    EXPECT_FALSE(all.GetAt(-1).IsValid());
}

TEST_F(BXmlDocumentTest, ChildListOfANamedChild) {
    // The loose "text" between A and B must not take up an index, so B is expected at 1. An empty
    // M and an absent child both give a count of 0.
    const BXmlElement root = parse("<R><L><A>1</A>text<B>2</B></L><M/></R>");
    const BXmlElementList list = root.GetChildList("L");
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_TRUE(list.GetAt(1).HasName("B"));
    EXPECT_EQ(root.GetChildList("M").GetCount(), 0);
    EXPECT_EQ(root.GetChildList("Absent").GetCount(), 0);
}

TEST_F(BXmlDocumentTest, BooleansAreTrueOnlyForTheExactText) {
    struct Case {
        const char* text;
        bool expected;
    };
    for (const Case& c : {Case{"true", true}, Case{"True", false}, Case{"1", false}, Case{" true", false},
                          Case{"false", false}, Case{"", false}}) {
        const BXmlElement root = parse(std::string("<R><B>") + c.text + "</B></R>");
        // Starts as the opposite of the expected value, so an output that is never written fails
        // the comparison below.
        bool value = !c.expected;
        // The return value reports that B exists, not that its text is a valid boolean, so even
        // "True" and the empty text return true.
        EXPECT_TRUE(root.ReadBool(value, "B")) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
    const BXmlElement root = parse("<R><B>true</B></R>");
    bool untouched = true;
    EXPECT_FALSE(root.ReadBool(untouched, "Absent"));
    EXPECT_TRUE(untouched);
}

TEST_F(BXmlDocumentTest, NumbersAreReadFromTheLeadingDigits) {
    struct Case {
        const char* text;
        std::int32_t asInt;
        std::int16_t asShort;
        std::int64_t asInt64;
        float asFloat;
    };
    // Integers stop at the first character that isn't a digit, so "2.5e3x" gives 2, while the
    // float also takes the fraction and exponent and gives 2500. 1099511627776 is clamped to
    // 2147483647 as a 32-bit integer, whose low 16 bits are all ones and read as -1 in a short.
    for (const Case& c : {
             Case{"12abc", 12, 12, 12, 12.0f},
             Case{"abc", 0, 0, 0, 0.0f},
             Case{"", 0, 0, 0, 0.0f},
             Case{"  -7", -7, -7, -7, -7.0f},
             Case{"70000", 70000, 4464, 70000, 70000.0f},
             Case{"2.5e3x", 2, 2, 2, 2500.0f},
             Case{"1099511627776", 2147483647, -1, 1099511627776LL, 1099511627776.0f},
         }) {
        const BXmlElement root = parse(std::string("<R><N>") + c.text + "</N></R>");
        // 99 isn't an expected result in the table, so a value left unwritten shows up.
        std::int32_t i = 99;
        std::int16_t s = 99;
        std::int64_t l = 99;
        float f = 99;
        EXPECT_TRUE(root.ReadInt(i, "N"));
        EXPECT_TRUE(root.ReadShort(s, "N"));
        EXPECT_TRUE(root.ReadInt64(l, "N"));
        EXPECT_TRUE(root.ReadFloat(f, "N"));
        EXPECT_EQ(i, c.asInt) << c.text;
        EXPECT_EQ(s, c.asShort) << c.text;
        EXPECT_EQ(l, c.asInt64) << c.text;
        EXPECT_FLOAT_EQ(f, c.asFloat) << c.text;
    }
    // Without a child there is nothing to convert, so the read fails and 42 stays. This differs
    // from the empty text above, which reads as 0.
    const BXmlElement root = parse("<R/>");
    std::int32_t i = 42;
    EXPECT_FALSE(root.ReadInt(i, "N"));
    EXPECT_EQ(i, 42);
}

TEST_F(BXmlDocumentTest, AnElementWithoutChildNodesFindsNothingByName) {
    const BXmlElement root = parse("<R><E/></R>");
    // E is a valid handle with no child index, so lookups below it fail without making E itself
    // invalid.
    const BXmlElement e = root.GetChild("E");
    ASSERT_TRUE(e.IsValid());
    EXPECT_FALSE(e.GetChild("E").IsValid());
    EXPECT_EQ(e.GetChildList(nullptr).GetCount(), 0);
    std::wstring text = L"kept";
    EXPECT_FALSE(e.ReadText(text, "E"));
    EXPECT_EQ(text, L"kept");
    // A default handle has no node at all, and its methods must still answer with invalid or empty
    // results.
    EXPECT_FALSE(BXmlElement().GetChild("E").IsValid());
    EXPECT_EQ(BXmlElement().GetName(), L"");
}

TEST_F(BXmlDocumentTest, TheReservedSharingNameIsNeverFound) {
    const BXmlElement root = parse("<R><__cRef__>3</__cRef__><A>1</A></R>");
    EXPECT_FALSE(root.GetChild("__cRef__").IsValid());
    EXPECT_TRUE(root.GetChild("A").IsValid());
    // The reserved child is missing only from lookups by name; the list still counts it beside A.
    EXPECT_EQ(root.GetChildList(nullptr).GetCount(), 2);
}

TEST_F(BXmlDocumentTest, ACopyOutlivesTheHandleItWasMadeFrom) {
    const BXmlElement root = parse("<R><A>7</A></R>");
    // With no white space in the source, the first child node is A itself. The optional lets the
    // test end this handle early.
    std::optional<BXmlElement> first(root.GetChild(nullptr));
    BXmlElement copy = root;
    BXmlElement assigned;
    assigned = copy;
    // Self-assignment must leave the node and the shared index intact, as the reads below confirm.
    assigned = assigned;
    first.reset();
    std::int32_t a = 0;
    EXPECT_TRUE(copy.ReadInt(a, "A"));
    EXPECT_TRUE(assigned.ReadInt(a, "A"));
    EXPECT_EQ(a, 7);
}

// An absent file is an ordinary outcome for the caller: the handle is invalid and no message box
// appears, unlike a failed save.
TEST_F(BXmlDocumentTest, MissingFileGivesAnInvalidHandleWithoutAMessage) {
    BXmlDocument doc(nullptr);
    EXPECT_FALSE(doc.Load(wide(dir_ / "absent.xml")).IsValid());
    EXPECT_FALSE(doc.GetRootElement().IsValid());
    EXPECT_TRUE(messages_.boxes.empty());
}

TEST_F(BXmlDocumentTest, SavingIntoAMissingFolderFailsWithTheLibrarysMessage) {
    BXmlDocument doc("R");
    doc.WriteInt(1, "A");
    EXPECT_FALSE(doc.Save(wide(dir_ / "no" / "such" / "folder.xml")));
    // Exactly one box is expected, so a failed save must not report the same error twice.
    ASSERT_EQ(messages_.boxes.size(), 1u);
    EXPECT_FALSE(messages_.boxes[0].text.empty());
}

TEST_F(BXmlDocumentTest, ReadModeDocumentsAreNeverSaved) {
    const fs::path source = dir_ / "src.xml";
    // The source exists and loads, so the refusal to save comes from the mode and not from an
    // empty document.
    writeFile(source, "<R/>");
    BXmlDocument doc(nullptr);
    ASSERT_TRUE(doc.Load(wide(source)).IsValid());
    EXPECT_FALSE(doc.Save(wide(dir_ / "copy.xml")));
    EXPECT_FALSE(fs::exists(dir_ / "copy.xml"));
    // Writers do nothing in read mode either.
    BXmlDocument writer("R");
    EXPECT_FALSE(writer.Load(wide(source)).IsValid());
}

TEST_F(BXmlDocumentTest, BrokenFilesAreReadAsFarAsTheyGoAndDocumentTypesAreRefused) {
    // A cut file yields what was parsed before the cut, and says it was cut.
    {
        const fs::path file = dir_ / "cut.xml";
        writeFile(file, "<R><A>1</A><B>");
        BXmlDocument doc(nullptr);
        const BXmlElement cut = doc.Load(wide(file));
        std::int32_t a = 0;
        EXPECT_TRUE(cut.ReadInt(a, "A"));
        EXPECT_EQ(a, 1);
        // The root handle is valid even though the file was cut, so ParseFailed is what tells a
        // partial result from a whole one.
        EXPECT_TRUE(doc.ParseFailed());
        writeFile(file, "<R><A>1</A></R>");
        BXmlDocument whole(nullptr);
        EXPECT_TRUE(whole.Load(wide(file)).IsValid());
        EXPECT_FALSE(whole.ParseFailed());
    }

    const fs::path secret = dir_ / "secret.txt";
    // The entity below names a file that exists, so the refusal can't be explained by a missing
    // target.
    writeFile(secret, "top-secret");
    for (const std::string& text : {
             std::string("not xml at all"),
             std::string(""),
             "<!DOCTYPE R [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]><R><A>&x;</A></R>",
             std::string("<!DOCTYPE R [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><R><A>&b;</A></R>"),
         }) {
        // Covers text without markup, an empty file, an external entity and nested internal
        // entities. All must give an invalid root, and none may show a message.
        EXPECT_FALSE(parse(text).IsValid()) << text;
    }
    EXPECT_TRUE(messages_.boxes.empty());
}

// Reserves the full length first, as callers ask for up to a million copies.
std::string repeat(const std::string& unit, std::size_t n) {
    std::string out;
    out.reserve(unit.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// nested(2, true) gives <a><a></a></a>; with false the closing tags are left out.
std::string nested(std::size_t depth, bool closed) {
    return repeat("<a>", depth) + (closed ? repeat("</a>", depth) : "");
}

// Files made to stall or exhaust a reader: each is refused (as a broken file) or read, and fast;
// none shows a message.
TEST_F(BXmlDocumentTest, HostileFilesAreRefusedOrReadQuickly) {
    struct Case {
        const char* name;
        std::string text;
        bool read;
    };
    std::string manyNamespaces;
    // Each level declares the same 50 prefixes again. With R around them, the kMaxDepth - 1 levels
    // reach the depth bound exactly.
    for (int level = 0; level < BXmlDocument::kMaxDepth - 1; ++level) {
        manyNamespaces += "<p0:a";
        for (int k = 0; k < 50; ++k) manyNamespaces += " xmlns:p" + std::to_string(k) + "=\"u" + std::to_string(k) + "\"";
        manyNamespaces += ">";
    }
    manyNamespaces = "<R>" + manyNamespaces + repeat("</p0:a>", BXmlDocument::kMaxDepth - 1) + "</R>";
    std::string attributes = "<R";
    for (int k = 0; k < 60000; ++k) attributes += " a" + std::to_string(k) + "=\"\"";
    attributes += "/>";
    // Just under the size bound: the most elements a file may hold.
    const std::size_t flat = (BXmlDocument::kMaxBytes - 16) / 4;
    // The last column says whether the file must be read in full. In the exponential case a is 10
    // characters, b 100, c 1000 and d 10,000, so a thousand uses of d would expand to ten million.
    const Case cases[] = {
        {"at the depth bound", nested(BXmlDocument::kMaxDepth, true), true},
        {"one past the depth bound", nested(BXmlDocument::kMaxDepth + 1, true), false},
        {"10k deep", nested(10'000, true), false},
        {"100k deep", nested(100'000, true), false},
        {"1M deep", nested(1'000'000, true), false},
        {"1M deep, never closed", nested(1'000'000, false), false},
        {"flat, just under the size bound", "<R>" + repeat("<a/>", flat) + "</R>", true},
        {"many namespaces at every level", manyNamespaces, true},
        {"60k attributes", attributes, false},
        {"attributes at the bound", "<R" + [] { std::string a; for (int k = 0; k < BXmlDocument::kMaxAttributes; ++k) a += " a" + std::to_string(k) + "=\"\""; return a; }() + "/>", true},
        {"150k character references", "<R><A>" + repeat("&#x41;", 150'000) + "</A></R>", true},
        {"a name of 900 KB", "<R" + std::string(900 << 10, 'n') + "/>", true},
        {"exponential entities",
         "<!DOCTYPE R [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
         "<R>" + repeat("&d;", 1000) + "</R>", false},
        {"an entity never declared", "<R>&lol;</R>", false},
        {"an external entity by parameter",
         "<!DOCTYPE R [<!ENTITY % p SYSTEM \"file:///dev/zero\"> %p;]><R/>", false},
        {"deep inside a valid start", "<R><A>1</A>" + nested(100'000, true) + "</R>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const BXmlElement root = parse(c.text);
        // Both conditions are needed, because a file that breaks off partway can still give a
        // valid root.
        const bool read = root.IsValid() && !reader_->ParseFailed();
        // The time also includes writing the file and closing the previous document, so the limit
        // covers more than parsing.
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(read, c.read);
        EXPECT_LT(took, std::chrono::seconds(2));
    }
    // Past the size bound the file is not read at all (a sparse file: nothing is written).
    const fs::path huge = dir_ / "huge.xml";
    writeFile(huge, "<R>");
    // Extends the file to 100 MiB, or 104,857,600 bytes.
    fs::resize_file(huge, 100u << 20);
    BXmlDocument doc(nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(doc.Load(wide(huge)).IsValid());
    // Refusal by size is reported as a parse failure, so callers can tell it from a root that is
    // merely absent.
    EXPECT_TRUE(doc.ParseFailed());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_TRUE(messages_.boxes.empty());
}

TEST_F(BXmlDocumentTest, DocumentsMayBeNested) {
    const fs::path file = dir_ / "nested.xml";
    {
        BXmlDocument outer("Outer");
        {
            BXmlDocument inner("Inner");
            inner.WriteInt(1, "A");
            EXPECT_TRUE(inner.Save(wide(dir_ / "inner.xml")));
        }
        // The outer document must still write and save after the inner one has been destroyed, so
        // closing one document must not take down anything the other still uses.
        outer.WriteInt(2, "B");
        EXPECT_TRUE(outer.Save(wide(file)));
    }
    BXmlDocument in(nullptr);
    std::int32_t b = 0;
    EXPECT_TRUE(in.Load(wide(file)).ReadInt(b, "B"));
    EXPECT_EQ(b, 2);
}

} // namespace
