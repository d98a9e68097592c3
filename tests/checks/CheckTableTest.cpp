// The protocol check table is all a new check needs beyond its template button: every row must find its
// button and label in the main window's template, and nothing that is made from the table may meet a row
// twice.
#include "proto/CheckBytes.h"
#include "ui/Commands.h"
#include "ui/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

const ui::ControlTemplate* FindControl(int id) {
    const auto& controls = ui::MainDialogTemplate().controls;
    const auto found = std::find_if(controls.begin(), controls.end(),
                                    [id](const ui::ControlTemplate& c) { return c.id == id; });
    return found == controls.end() ? nullptr : &*found;
}

TEST(CheckTable, EveryRowHasItsButtonAndLabelInTheMainTemplate) {
    for (const proto::ProtocolCheckRow& row : proto::ProtocolCheckTable) {
        const std::string name(row.Name);
        const ui::ControlTemplate* button = FindControl(row.Button);
        ASSERT_NE(button, nullptr) << name << ": no button " << row.Button;
        EXPECT_EQ(button->kind, ui::ControlKind::PushButton) << name;
        // The button's caption names the check: "&GM" for GM, "&Ford" for Ford.
        std::string caption = button->text;
        caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
        EXPECT_EQ(caption, name) << name;
        const ui::ControlTemplate* label = FindControl(row.Label);
        ASSERT_NE(label, nullptr) << name << ": no label " << row.Label;
        EXPECT_EQ(label->kind, ui::ControlKind::StaticText) << name;
    }
}

TEST(CheckTable, NoTwoRowsShareANameAWordOrAControl) {
    std::set<std::string> names, aliases;
    std::set<int> controls;
    for (const proto::ProtocolCheckRow& row : proto::ProtocolCheckTable) {
        EXPECT_TRUE(names.insert(std::string(row.Name)).second) << row.Name;
        EXPECT_TRUE(aliases.insert(std::string(row.Alias)).second) << row.Alias;
        EXPECT_TRUE(controls.insert(row.Button).second) << row.Name << " button " << row.Button;
        EXPECT_TRUE(controls.insert(row.Label).second) << row.Name << " label " << row.Label;
    }
    // The row's controls are not the other buttons of the window either.
    for (int other : {ui::IdTestAll, ui::IdSetDestination, ui::IdManualRenumerate, ui::IdRepetitions,
                      ui::IdTestAllProgress, ui::IdDestinationEdit, ui::IdDestinationShown, ui::IdDebugList})
        EXPECT_EQ(controls.count(other), 0u) << other;
}

} // namespace
