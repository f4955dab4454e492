#pragma once
// The smart-posting page: on the left the controls of the upload queue (pick files or a folder,
// the batch note, start, stop, status refresh, clear) and its counters; on the right the task
// list, this visit's jobs first, then the local tasks still waiting or failed. Covered by the
// sign-in lock while no user is signed in or the account is offline. Draws PostingPageModel.
#include <QWidget>

#include <map>
#include <string>

#include "ui/pages/posting/posting_page_model.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tavrino {

class HistoryTile;
class JobTile;
class MacButton;
class MacTextField;

namespace page_kit {
class PageCover;
}

class PostingPage : public QWidget {
    Q_OBJECT
public:
    explicit PostingPage(PostingDeps deps, QWidget* parent = nullptr);

    PostingPageModel* model() const { return model_; }

    // Controls a person presses, for tests.
    MacButton* pickFilesButton() const { return pickFiles_; }
    MacButton* pickFolderButton() const { return pickFolder_; }
    MacButton* startButton() const { return start_; }
    MacButton* stopButton() const { return stop_; }
    MacButton* refreshStatusButton() const { return refreshStatus_; }
    MacButton* reloadButton() const { return reload_; }
    MacTextField* noteField() const { return note_; }
    QWidget* signInLock() const;
    // Every text the task list shows now, tile by tile.
    QStringList listTexts() const;
    // The "重试" buttons of the task list, in list order.
    QList<MacButton*> retryButtons() const;
    // The tiles of the task list in list order: this visit's jobs, then the history entries.
    QList<QWidget*> tiles() const;

private:
    void rebuild();
    // Brings the task list up to the model: tiles are made once per job or task and updated in
    // place, so a refresh changes only the tiles whose task changed (focus and scroll stay).
    void rebuildList();

    PostingPageModel* model_;
    QLabel* status_;
    QLabel* noCompany_;
    QLabel* noCompanyNote_;
    MacButton* pickFiles_;
    MacButton* pickFolder_;
    QLabel* pickLabel_;
    QLabel* queued_;
    MacTextField* note_;
    MacButton* start_;
    MacButton* stop_;
    MacButton* refreshStatus_;
    MacButton* clearQueued_;
    MacButton* clearFinished_;
    QLabel* counters_;
    QLabel* notice_;
    MacButton* reload_;
    MacButton* refreshStatus2_;
    QScrollArea* scroll_;
    QWidget* listHost_;
    QWidget* empty_;
    QLabel* emptyText_;
    QLabel* jobsCaption_;
    QWidget* jobsBox_;
    QWidget* sectionDivider_;
    QLabel* historyCaption_;
    QWidget* historyBox_;
    QWidget* tail_;
    std::map<const BatchJob*, JobTile*> jobTiles_;
    std::map<std::string, HistoryTile*> historyTiles_;  // by posting key
    page_kit::PageCover* lock_;
};

}  // namespace tavrino
