/*
 * Checks the contract a settings section follows, using a small section with one value in its own
 * element and one flag directly under the root. Two such sections pass their state through a saved
 * file, and a third is loaded from an element that has neither key.
 */
#include "kestrane/src/settings/BSettingsContainer.h"

#include "common/TextCodec.h"
#include "kestrane/src/testing/TempFolder.h"
#include "kestrane/src/xml/BXmlDocument.h"

#include <gtest/gtest.h>

namespace {

// A section with one element of its own and one key directly under the root.
class SampleSection : public BSettingsContainer {
public:
    // Reading leaves a member as it was when its element is absent, so the initial values act as
    // defaults.
    bool Load(const BXmlElement& root) override {
        root.GetChild("Sample").ReadInt(value, "Value");
        root.ReadBool(flag, "SampleFlag");
        return true;
    }
    bool Save(BXmlDocument& document) override {
        document.OpenElement("Sample");
        document.WriteInt(value, "Value");
        // Closed before the flag is written; otherwise SampleFlag would land inside Sample, where
        // Load does not look for it.
        document.CloseElement();
        document.WriteBool(flag, "SampleFlag");
        return true;
    }
    std::int32_t value = 3;
    bool flag = false;
};

TEST(BSettingsContainerTest, SectionsFollowEachOtherUnderTheRootAndKeepWhatAFileLacks) {
    TempFolder dir("kestrane-section");
    const std::wstring file = common::TextCodec::fromUtf8((dir / "s.xml").string());
    SampleSection first;
    first.value = 11;
    first.flag = true;
    {
        BXmlDocument doc("LocalSettings");
        first.Save(doc);
        doc.WriteInt(5, "AfterSections"); // lands under the root: the section left the cursor there
        ASSERT_TRUE(doc.Save(file));
    }
    BXmlDocument in(nullptr);
    const BXmlElement root = in.Load(file);
    std::int32_t after = 0;
    EXPECT_TRUE(root.ReadInt(after, "AfterSections"));
    EXPECT_EQ(after, 5);

    SampleSection second;
    second.Load(root);
    EXPECT_EQ(second.value, 11);
    EXPECT_TRUE(second.flag);
    EXPECT_TRUE(second.GetName().empty());

    SampleSection untouched;
    untouched.Load(root.GetChild("Sample")); // no such elements below: defaults stay
    EXPECT_EQ(untouched.value, 3);
    EXPECT_FALSE(untouched.flag);
}

} // namespace
