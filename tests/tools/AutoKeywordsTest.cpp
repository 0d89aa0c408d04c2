// The automatic keywords' field list under the hidden-field list, and the merge box that follows it.
#include "FakeMainWindow.h"
#include "core/qmIptcFields.h"
#include "tools/qmAutoKeyWords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(AutoKeywords, FieldListFollowsTheHiddenFields)
{
    // Each case gives the fields hidden, the field the form should choose and whether merging is
    // offered.
    struct Case
    {
        const char* Name;
        QStringList Hidden;
        const char* Chosen; // none: nothing to choose
        bool MergeOffered;
    };
    // Upper-cased names hide every field, so hiding must ignore case.
    QStringList all;
    for (const TIptc_item& field : IptcFields)
        all.append(QString::fromLatin1(field.Name).toUpper());
    // With Keywords and ObjectTypeReference hidden, the case expects ObjectAttributeReference as
    // the first visible field.
    const Case cases[] = {
        {"keywords preselected", {}, "Keywords", true},
        {"hidden keywords: the first visible field",
         {"keywords", "ObjectTypeReference"},
         "ObjectAttributeReference",
         false},
        {"every field hidden", all, nullptr, false},
    };
    testsupport::TFakeMainWindow window;
    // The form reads the hidden list through this global; it is cleared at the end so no later
    // test sees the stack window.
    MainWindow = &window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        window.Hidden = c.Hidden;
        // A new form is made for each case, after Hidden is set.
        const std::unique_ptr<TfmAutoKeywords> form(TfmParent::Create<TfmAutoKeywords>());
        // Each hidden name removes one entry: two hidden leave IptcFieldCount - 2.
        EXPECT_EQ(form->cbIptcTag->count(), IptcFieldCount - c.Hidden.size());
        EXPECT_EQ(form->ChosenFieldName(), c.Chosen ? QString::fromLatin1(c.Chosen) : QString());
        EXPECT_EQ(form->cbMergeKeyowrds->isEnabled(), c.MergeOffered);
        // OK is enabled only when some field is chosen.
        EXPECT_EQ(form->gbtnOk->isEnabled(), c.Chosen != nullptr);
        if (c.MergeOffered) {
            // Another field takes the offer away, the keywords give it back.
            form->cbIptcTag->setCurrentIndex(
                form->cbIptcTag->findData(IptcFieldIndex(QStringLiteral("City"))));
            EXPECT_FALSE(form->cbMergeKeyowrds->isEnabled());
            form->cbIptcTag->setCurrentIndex(
                form->cbIptcTag->findData(IptcFieldIndex(QStringLiteral("Keywords"))));
            EXPECT_TRUE(form->cbMergeKeyowrds->isEnabled());
        }
    }
    MainWindow = nullptr;
}

} // namespace
