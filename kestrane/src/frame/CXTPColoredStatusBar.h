#pragma once

#include <QStatusBar>

#include <cstdint>
#include <map>
#include <vector>

class QLabel;

// The frame's status bar: panes named by indicator id, each with its own width and text colour.
// Pane 0 is the message pane, which takes the remaining width.
class CXTPColoredStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CXTPColoredStatusBar(QWidget* parent);

    // Replaces the panes with these, in order; texts of panes that stay are kept.
    void SetIndicators(const std::vector<std::uint32_t>& ids);
    std::vector<std::uint32_t> Indicators() const { return ids_; }
    bool HasPane(std::uint32_t id) const { return panes_.count(id) != 0; }
    // Nothing for a pane that is not present.
    void SetPaneText(std::uint32_t id, const QString& text);
    void SetPaneWidth(std::uint32_t id, int width);
    void SetPaneTextColor(std::uint32_t id, const QColor& color);
    QString PaneText(std::uint32_t id) const;
    QLabel* Pane(std::uint32_t id) const;
    // The width a text needs in the bar's font.
    int TextWidth(const QString& text) const;

private:
    std::vector<std::uint32_t> ids_;
    std::map<std::uint32_t, QLabel*> panes_;
};
