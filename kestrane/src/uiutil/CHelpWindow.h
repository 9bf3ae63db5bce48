#pragma once

#include "kestrane/src/uiutil/HelpTopics.h"

#include <QWidget>

#include <set>

class QTextBrowser;

// The console's help window: the page of a help topic in a text browser, with the links between
// pages followed inside it. One window for the whole program; it comes to the front for each topic.
class CHelpWindow : public QWidget {
    Q_OBJECT
public:
    // Shows the topic's page (or the text saying it has none) in the program's help window, made
    // when needed. Above a modal dialog the window belongs to that dialog, so it takes input.
    static CHelpWindow& ShowTopic(int topic, const HelpTopics& topics = HelpTopics::Installed());
    // The help window (perhaps closed, that is hidden), or null when none was made.
    static CHelpWindow* Current();

    int Topic() const { return topic_; }
    bool PageFound() const { return found_; }
    QTextBrowser* Browser() const { return browser_; }

private:
    explicit CHelpWindow(QWidget* parent);
    void Show(int topic, const HelpTopics& topics);

    QTextBrowser* browser_ = nullptr;
    int topic_ = 0;
    bool found_ = false;
    std::set<int> reported_; // topics without a page already logged
};
