/*
 * Restores process-wide state at the end of a test's scope. Both variable setters record the
 * earlier value through one shared helper before they change anything; the destructor walks those
 * records and then returns to the folder that was current at construction.
 */
#pragma once
// Sets or clears environment variables (and optionally the working folder) for one test and puts
// everything back afterwards.
#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QString>

#include <map>
#include <optional>
#include <string>

namespace quirn::test {

class EnvGuard {
public:
    EnvGuard() : cwd_(QDir::currentPath()) {}
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
        QDir::setCurrent(cwd_);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    void set(const char* name, const QString& value) {
        remember(name);
        qputenv(name, value.toUtf8());
    }
    void unset(const char* name) {
        remember(name);
        qunsetenv(name);
    }
    void chdir(const QString& dir) { QDir::setCurrent(dir); }

private:
    void remember(const char* name) {
        // Only the first change of a name is recorded, so setting it to 1 and then 2 still brings
        // back what stood before the guard.
        if (saved_.count(name)) return;
        // An unset variable is kept as nullopt, apart from one set to empty, so the destructor can
        // unset it again.
        saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }

    QString cwd_;
    std::map<std::string, std::optional<QByteArray>> saved_;
};

} // namespace quirn::test
