#pragma once
// The request headers of an API connection as the connection editor edits them: a heading with
// "Add Header", then one row per header (name, the kit's secret field for the value, remove). Nothing is
// checked while the user types; `validatedHeaders` turns the rows into the map that Save and the
// model list request send, or the first fault. Main thread.

#include "ai/providers/provider_errors.h"

#include <QUuid>
#include <QWidget>

#include <expected>
#include <functional>
#include <map>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace kv {

namespace kit {
class KitEnvironment;
}

class AIRequestHeaderRows : public QWidget {
    Q_OBJECT
public:
    // The stored headers, one row per name in plain string order.
    AIRequestHeaderRows(const std::map<QString, QString>& stored, kit::KitEnvironment& kit, QWidget* parent = nullptr);

    void addHeader();
    void removeHeader(const QUuid& id);
    std::expected<std::map<QString, QString>, AIRequestHeaders::ValidationError> validatedHeaders() const;

    struct Row {
        QUuid id;
        QWidget* widget;
        QLineEdit* name;
        QLineEdit* value;
    };
    const std::vector<Row>& rows() const { return m_rows; }
    // Told after every change of the rows (typing, adding, removing).
    std::function<void()> onChange;

protected:
    void changeEvent(QEvent* event) override;

private:
    void append(const QString& name, const QString& value);
    void changed();

    kit::KitEnvironment& m_kit;
    QVBoxLayout* m_list;
    std::vector<Row> m_rows;
};

} // namespace kv
