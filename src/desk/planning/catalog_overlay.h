#pragma once
// CatalogOverlay: the learning service's public course library, narrowed by three facets derived
// from the courses (language, class, subject), with a detail view of a course's chapters and
// topics. Choosing a topic hands the course and the topic's item to the shell, which opens it in
// the lesson window. Choosing a language clears class and subject; choosing a class clears the
// subject, so a chosen value is always among its row's options.
#include "cadra/cadra_catalog_models.h"
#include "desk/planning/planning_window.h"

#include <optional>

namespace quirn {

// Orders "en", "ta", "hi" first, then other codes by plain comparison. Negative, 0 or positive.
int cmpLang(const QString& a, const QString& b);
// The first run of decimal digits as a number, or none.
std::optional<qint64> trailingNum(const QString& value);
// Values with a number by number, before values without; those by plain comparison.
int cmpClass(const QString& a, const QString& b);
// "English", "தமிழ்", "हिन्दी" for en, ta, hi; other codes unchanged.
QString langLabel(const QString& code);

struct CatalogFilters {
    std::optional<QString> language, classLevel, subject;
};
QStringList langOptions(const std::vector<CadraPublicCourse>& courses);
QStringList classOptions(const std::vector<CadraPublicCourse>& courses, const CatalogFilters& f);
QStringList subjectOptions(const std::vector<CadraPublicCourse>& courses, const CatalogFilters& f);
std::vector<CadraPublicCourse> filteredCourses(const std::vector<CadraPublicCourse>& courses, const CatalogFilters& f);
// "Physics · Class 11 · 12 topics"; the language is not shown.
QString courseSubtitle(const CadraPublicCourse& course);

class CatalogOverlay : public PlanningWindow {
public:
    CatalogOverlay(PalettePtr palette, AppState& state, std::function<void(qint64 courseId, qint64 itemId)> openTopic,
                   QWidget* parent = nullptr);

    const CatalogFilters& filters() const { return filters_; }
    std::optional<qint64> chosenCourse() const { return chosenId_; }
    void selectLang(std::optional<QString> value);
    void selectClass(std::optional<QString> value);
    void selectSubject(std::optional<QString> value);
    void openCourse(const CadraPublicCourse& course);
    void back();

protected:
    QString bodyKey() const override;
    void buildBody(QVBoxLayout* column) override;
    void firstShown() override;

private:
    QWidget* facetRow(const QString& label, const QStringList& options, const std::optional<QString>& selected,
                      std::function<QString(const QString&)> chipLabel,
                      std::function<void(std::optional<QString>)> select);
    void listView(QVBoxLayout* column);
    void detailView(QVBoxLayout* column);

    std::function<void(qint64, qint64)> openTopic_;
    CatalogFilters filters_;
    std::optional<qint64> chosenId_;
    QString chosenTitle_;
};

} // namespace quirn
