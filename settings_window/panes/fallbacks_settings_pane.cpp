/*
 * Builds the settings page where the user reorders the launcher's fallbacks and switches them on
 * or off. The rows are computed by a model and a coordinator over one shared store, and the
 * widgets are drawn from those rows. A click writes through the model and leaves the widgets
 * alone; the change comes back through an observer, which queues a full redraw. The redraw has to
 * be queued because the clicked control sits in a row that the redraw deletes.
 */
#include "settings_window/panes/settings_panes.h"

#include "launcher/apps/ui/launcher_items_model.h"
#include "launcher/fallbacks.h"
#include "launcher/visibility_store.h"
#include "palette/kit/menu_icons.h"
#include "quicklinks/quicklink_store.h"
#include "settings/app_settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

QString fallbacksText(const char* english) { return QCoreApplication::translate("FallbacksSettings", english); }

// Every fallback that can be offered now, in the launcher's order, switched-off ones included:
// rebuilt whenever the store, a feature switch, the quicklinks or the hidden items change.
class FallbacksList : public QWidget {
public:
    // The initializer list depends on the order in which the members are declared: availability()
    // reads m_environment, so that member must stand above m_coordinator, and m_model takes
    // m_coordinator, so it must stand below it.
    FallbacksList(SettingsForm& form, SettingsEnvironment& environment, FallbackStore& store)
        : m_form(form), m_environment(environment), m_store(store), m_coordinator(store, environment.visibility, availability()),
          m_model(store, m_coordinator)
    {
        setObjectName(QStringLiteral("fallbacks"));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        rebuild();
        // An observer can fire from inside a click on a row's own button. Queuing lets that signal
        // finish before rebuild() deletes the button. The pointer is checked when the change
        // arrives and again when the queued call runs, as the list may be destroyed in between.
        const auto later = [self = QPointer<FallbacksList>(this)] {
            if (self)
                QMetaObject::invokeMethod(self, [self] { if (self) self->rebuild(); }, Qt::QueuedConnection);
        };
        // The form is handed the subscriptions, so their lifetime is the form's and not this
        // list's; the callbacks reach the list through the guarded pointer in `later`.
        form.keep(store.observeOrder([later](const QStringList&) { later(); }));
        form.keep(store.observeDisabled([later](const std::set<QString>&) { later(); }));
        form.keep(environment.visibility.observeRevision([later](const std::int64_t&) { later(); }));
        AppSettings& settings = environment.settings;
        form.keep(settings.aiEnabled.observe([later](const bool&) { later(); }));
        form.keep(settings.fileSearchEnabled.observe([later](const bool&) { later(); }));
        form.keep(settings.quicklinksEnabled.observe([later](const bool&) { later(); }));
        // The quicklink store is optional: without one there is nothing to follow here, and
        // availability() leaves its callback unset too.
        if (environment.quicklinks)
            form.keep(environment.quicklinks->quicklinks().observe([later](const std::vector<Quicklink>&) { later(); }));
    }

private:
    // The callbacks read the settings when they are called, not now, so the coordinator sees a
    // switch as it stands at each rebuild. They hold a reference to the settings, which must
    // outlive m_coordinator.
    FallbackCoordinator::Environment availability()
    {
        FallbackCoordinator::Environment e;
        AppSettings& settings = m_environment.settings;
        e.aiEnabled = [&settings] { return settings.aiEnabled.value(); };
        e.fileSearchEnabled = [&settings] { return settings.fileSearchEnabled.value(); };
        e.quicklinksEnabled = [&settings] { return settings.quicklinksEnabled.value(); };
        if (QuicklinkStore* quicklinks = m_environment.quicklinks)
            e.quicklinks = [quicklinks] { return quicklinks->fallbackQuicklinks(); };
        return e;
    }

    void rebuild()
    {
        // Taking an item out of a layout frees neither the item nor its widget, so both are
        // deleted by hand. They go at once, so this must not run inside a signal of one of the
        // rows.
        while (QLayoutItem* item = m_layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const auto rows = m_model.rows();
        // With no rows a centred line of text stands in for the list, so the section does not look
        // broken when the features are off.
        if (rows.empty()) {
            auto* empty = new QLabel(fallbacksText("Nothing to offer \u2014 their features are off."));
            empty->setAlignment(Qt::AlignCenter);
            empty->setForegroundRole(QPalette::PlaceholderText);
            m_layout->addWidget(empty);
            return;
        }
        // The position in `rows` is what the row's controls pass back to the model, so it holds
        // until the next rebuild.
        for (int index = 0; index < int(rows.size()); ++index)
            m_layout->addWidget(rowWidget(rows[std::size_t(index)], index));
    }

    // The button shows an icon alone, so `name` is what a screen reader says. The icon takes its
    // colour from the palette at this moment, and the connection with its action ends when the
    // button is deleted.
    QToolButton* moveButton(const char* symbol, const QString& name, bool enabled, std::function<void()> action)
    {
        auto* button = new QToolButton;
        button->setIcon(QIcon(QPixmap::fromImage(kit::symbolImage(QString::fromLatin1(symbol), palette().color(QPalette::WindowText), 12))));
        button->setAutoRaise(true);
        button->setAccessibleName(name);
        button->setEnabled(enabled);
        QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] { action(); });
        return button;
    }

    // The controls act on a position, not on an entry. In the list Search Files, Run Shell
    // Command, Define Word, the up button of the second row calls move(1, -1) and the two first
    // rows change places.
    QWidget* rowWidget(const FallbacksPaneModel::Row& row, int index)
    {
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("fallbackRow"));
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        if (!row.entry)
            return holder; // its quicklink is gone: nothing until the list is recomputed
        const QString name = row.entry->name;
        holder->setAccessibleName(name);
        auto* trailing = new QWidget;
        auto* controls = new QHBoxLayout(trailing);
        controls->setContentsMargins(0, 0, 0, 0);
        controls->setSpacing(4);
        controls->addWidget(moveButton("chevron.up", fallbacksText("Move %1 up").arg(name), row.canMoveUp,
                                       [this, index] { m_model.move(index, -1); }));
        controls->addWidget(moveButton("chevron.down", fallbacksText("Move %1 down").arg(name), row.canMoveDown,
                                       [this, index] { m_model.move(index, +1); }));
        auto* offered = new QCheckBox;
        offered->setObjectName(QStringLiteral("fallbackOffered"));
        offered->setAccessibleName(fallbacksText("Offer %1 as a fallback").arg(name));
        // Set before the signal is connected: otherwise drawing an enabled row would fire toggled
        // and write to the model as if the user had clicked.
        offered->setChecked(row.enabled);
        QObject::connect(offered, &QCheckBox::toggled, offered, [this, index](bool on) { m_model.setEnabled(index, on); });
        controls->addWidget(offered);

        SettingsRow::Options options;
        options.title = name;
        options.subtitle = row.subtitle;
        options.subtitleLineLimit = 1;
        // The icon source is optional; without it the row is built with no icon.
        if (m_environment.icons) {
            auto* icon = new QLabel;
            icon->setFixedSize(25, 25);
            icon->setAlignment(Qt::AlignCenter);
            icon->setPixmap(m_environment.icons(*row.entry, 25));
            options.icon = icon;
        }
        options.trailing = trailing;
        layout->addWidget(new SettingsRow(m_form, std::move(options)));
        return holder;
    }

    // The form, environment and store are borrowed and must outlive this list.
    SettingsForm& m_form;
    SettingsEnvironment& m_environment;
    FallbackStore& m_store;
    FallbackCoordinator m_coordinator;
    FallbacksPaneModel m_model;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace

// Without a fallback store the page still opens, with its section and footer but no list.
SettingsForm* makeFallbacksSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    auto* form = new SettingsForm(context.navigation, SettingsTab::fallbacks, environment.scheduler);
    const SettingsAnchor anchor = SettingsAnchor::of(SettingsTab::fallbacks, "Fallbacks");
    SettingsFormSection* section = form->addSection(anchor);
    if (environment.fallbacks) {
        auto* list = new FallbacksList(*form, environment, *environment.fallbacks);
        section->addRow(list);
        form->registerTarget(SettingsTarget::section(anchor), list);
    }
    // The footer text belongs to the model, so it is translated in the model's context and not in
    // the one fallbacksText() uses.
    section->setFooter(QCoreApplication::translate("FallbacksPaneModel", FallbacksPaneModel::kFooter));
    form->addStretch();
    return form;
}

} // namespace kv
