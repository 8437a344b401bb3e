#pragma once

#include <QLocale>
#include <QString>

namespace schedule_test {

/// Makes `name` the console user's locale for the object's lifetime.
class DefaultLocale {
public:
    explicit DefaultLocale(const char* name) { QLocale::setDefault(QLocale(QString::fromUtf8(name))); }
    ~DefaultLocale() { QLocale::setDefault(saved_); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale saved_;
};

} // namespace schedule_test
