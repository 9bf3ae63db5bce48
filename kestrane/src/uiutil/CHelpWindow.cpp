/*
 * Keeps at most one help window, held in g_window, which turns null by itself when the window is
 * deleted. ShowTopic keeps or replaces the window to suit the active modal dialog; Show then loads
 * the topic's page, or a substitute text, and brings the window forward.
 */
#include "kestrane/src/uiutil/CHelpWindow.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <QApplication>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QPointer<CHelpWindow> g_window;

} // namespace

// Qt::Window keeps it a top-level window even with a parent, which still deletes it when it goes.
CHelpWindow::CHelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("helpWindow"));
    // Closing hides it for the next topic; it goes with the program's event loop.
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(this);
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(false);
    layout->addWidget(browser_);
    resize(640, 560);
}

CHelpWindow* CHelpWindow::Current() { return g_window; }

CHelpWindow& CHelpWindow::ShowTopic(int topic, const HelpTopics& topics) {
    // A window behind a modal dialog would take no input: one that belongs to the dialog does.
    QWidget* owner = QApplication::activeModalWidget();
    // Deleting empties g_window, so the next line makes a new window under the present owner, null
    // when no dialog is modal.
    if (g_window && g_window->parentWidget() != owner) delete g_window.data();
    if (!g_window) g_window = new CHelpWindow(owner);
    g_window->Show(topic, topics);
    return *g_window;
}

void CHelpWindow::Show(int topic, const HelpTopics& topics) {
    topic_ = topic;
    found_ = topics.HasPage(topic);
    setWindowTitle(QString::fromStdWString(LoadResString(res::kIdsAppTitle)));
    browser_->setSearchPaths({QString::fromStdWString(topics.Folder())});
    if (found_) {
        browser_->setSource(QUrl::fromLocalFile(QString::fromStdWString(topics.PagePath(topic))));
    } else {
        // insert reports true only for a number not yet in the set, so a window logs each missing
        // topic once.
        if (reported_.insert(topic).second) {
            logWarn(LogHandle("bv.cons"), L"No help page for topic %d in %ls", topic, topics.Folder().c_str());
        }
        browser_->clear();
        browser_->setPlainText(QString::fromStdWString(topics.MissingPageText(topic)));
    }
    show();
    raise();
    activateWindow();
}
