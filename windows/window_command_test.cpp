// The command catalogue: identifiers, the lookups by entry id and the groups.
#include "windows/window_command.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using ID = WindowCommand::ID;

TEST(WindowCommand, EntryIdentifiersMatchExactly)
{
    const WindowCommand* left = WindowCommand::byEntryID(QStringLiteral("window-command:left-half"));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->id, ID::leftHalf);
    // The first three pass the prefix check and fail in idFromRaw, on case, a trailing space and
    // empty text. The last has no prefix and is refused before that.
    for (const char* text : {"window-command:Left-Half", "window-command:left-half ", "window-command:", "left-half"})
        EXPECT_EQ(WindowCommand::byEntryID(QString::fromLatin1(text)), nullptr) << text;
    // The explicit view picks the overload, since a plain literal may convert to QString too.
    const auto restore = WindowCommand::idFromRaw(std::string_view("restore"));
    ASSERT_TRUE(restore);
    EXPECT_EQ(WindowCommand::byID(*restore).englishName, QStringLiteral("Restore Window"));
    EXPECT_EQ(WindowCommand::byID(*restore).kind, WindowCommand::Kind::restore);
}

TEST(WindowCommand, GroupsKindsAndFlags)
{
    const auto groups = WindowCommand::grouped();
    // One size per group in enum order, adding up to the 39 commands. A group split in the
    // catalogue would make more than eight entries.
    const std::vector<std::size_t> sizes{4, 4, 2, 5, 11, 10, 1, 2};
    ASSERT_EQ(groups.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(groups[i].first, WindowCommand::Group(i));
        EXPECT_EQ(groups[i].second.size(), sizes[i]) << i;
    }
    const WindowCommand& next = WindowCommand::byID(ID::nextDisplay);
    EXPECT_EQ(next.group, WindowCommand::Group::moving);
    EXPECT_EQ(next.kind, WindowCommand::Kind::geometry);
    // The display moves lie just past the range that does not resize; moveToTopEdge lies inside
    // it.
    EXPECT_TRUE(next.resizes);
    EXPECT_FALSE(WindowCommand::byID(ID::moveToTopEdge).resizes);
    EXPECT_EQ(WindowCommand::byID(ID::centerHalf).group, WindowCommand::Group::sizing);
    EXPECT_TRUE(WindowCommand::byID(ID::centerHalf).cyclesOnRepeat);
    EXPECT_FALSE(WindowCommand::byID(ID::centerTwoThirds).cyclesOnRepeat);
    // Also catches a duplicated identifier: the scan returns the first match, so the second
    // command would get the wrong ID.
    for (const WindowCommand& command : WindowCommand::all())
        EXPECT_EQ(WindowCommand::idFromRaw(WindowCommand::rawValue(command.id)), command.id);
}

} // namespace
} // namespace kv
