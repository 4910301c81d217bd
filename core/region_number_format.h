#pragma once
// The number format of the user's region (the locale of LC_ALL, else LC_NUMERIC, else LANG,
// read by ICU), kept as an observable value for the calculator and the general settings.
// Read at its first use, not when the monitor is built: ICU's number formatter is a good part of
// what a start would otherwise load for a calculator nobody has asked yet. Recomputed when Qt
// reports a locale change; observers hear only of a real change. Main thread only.

#include "core/calc_number_format.h"
#include "platform/observable.h"

#include <QLocale>
#include <QObject>

#include <optional>
#include <utility>

namespace kv {

class RegionNumberFormatMonitor : public QObject {
public:
    RegionNumberFormatMonitor();
    ~RegionNumberFormatMonitor() override;

    const Observable<CalcNumberFormat>& system() const;
    [[nodiscard]] Subscription observe(std::function<void(const CalcNumberFormat&)> observer)
    {
        return m_observers.add(std::move(observer));
    }
    // Reads the region's format again.
    void refresh();

    static CalcNumberFormat currentFormat();
    // The locale that writes the user's numbers: LC_ALL, else LC_NUMERIC, else LANG.
    static QLocale numericLocale();
    // The format the calculator can use for `locale`: the English format when its decimal
    // separator is neither "." nor ",", no grouping separator when it is not one the
    // calculator reads, grouping sizes only where they are unambiguous.
    static CalcNumberFormat formatFor(const QLocale& locale);
    // The locale's primary grouping size and its secondary one (0 or absent when none).
    static std::pair<int, std::optional<int>> groupingSizes(const QLocale& locale);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Filled at the first read, which tells nobody: no observer has seen a format before it.
    mutable Observable<CalcNumberFormat> m_system;
    mutable bool m_read = false;
    ObserverList<CalcNumberFormat> m_observers;
};

} // namespace kv
