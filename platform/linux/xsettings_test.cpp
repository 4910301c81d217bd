#include "platform/linux/xsettings.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

QByteArray xsettingsPadded(QByteArray bytes)
{
    bytes.append(QByteArray((4 - bytes.size() % 4) % 4, '\0'));
    return bytes;
}

// A little-endian blob: a number "Net/DoubleClickTime", a colour "Gtk/Colour", then the string.
QByteArray xsettingsBlob(const QByteArray& themeName)
{
    QByteArray b("\0\0\0\0", 4);
    b += QByteArray("\x07\0\0\0", 4);   // serial
    b += QByteArray("\x03\0\0\0", 4);   // three settings
    b += QByteArray("\0\0\x13\0", 4) + xsettingsPadded("Net/DoubleClickTime") + QByteArray(4, '\0') + QByteArray("\x90\x01\0\0", 4);
    b += QByteArray("\x02\0\x0a\0", 4) + xsettingsPadded("Gtk/Colour") + QByteArray(4, '\0') + QByteArray(8, '\x7f');
    b += QByteArray("\x01\0\x11\0", 4) + xsettingsPadded("Net/IconThemeName") + QByteArray(4, '\0');
    b += QByteArray(1, char(themeName.size())) + QByteArray(3, '\0') + xsettingsPadded(themeName);
    return b;
}

TEST(XSettings, StringSettingsAmongOtherTypesAndWhatIsRefused)
{
    const QByteArray blob = xsettingsBlob("Adwaita");
    EXPECT_EQ(xsettings::stringSetting(blob, "Net/IconThemeName"), "Adwaita");
    EXPECT_EQ(xsettings::stringSetting(xsettingsBlob("Papirus-Dark"), "Net/IconThemeName"), "Papirus-Dark");
    // Other settings' values are not strings; absent names are absent.
    EXPECT_FALSE(xsettings::stringSetting(blob, "Net/DoubleClickTime"));
    EXPECT_FALSE(xsettings::stringSetting(blob, "Gtk/Colour"));
    EXPECT_FALSE(xsettings::stringSetting(blob, "Net/ThemeName"));
    // Cut anywhere before the value ends, or with a byte order no daemon writes: nothing.
    const qsizetype valueEnd = blob.size() - 1;
    for (qsizetype cut : {qsizetype(0), qsizetype(3), qsizetype(11), qsizetype(30), valueEnd - 4})
        EXPECT_FALSE(xsettings::stringSetting(blob.left(cut), "Net/IconThemeName")) << cut;
    QByteArray odd = blob;
    odd[0] = 'x';
    EXPECT_FALSE(xsettings::stringSetting(odd, "Net/IconThemeName"));
    // An unknown type has no known length: what follows it cannot be read.
    QByteArray unknown = blob;
    unknown[12] = 9;
    EXPECT_FALSE(xsettings::stringSetting(unknown, "Net/IconThemeName"));
    // A length that runs past the end.
    QByteArray longer = blob;
    longer[blob.size() - 12] = char(0x7f);
    EXPECT_FALSE(xsettings::stringSetting(longer, "Net/IconThemeName"));
}

} // namespace
} // namespace kv
