#pragma once
// Where the agent executor's dialogs open: the window's prompter, reached through this small
// interface so that the bridge and the executor need no widgets (the window implements it over
// its UiPrompter; tests script it). The executor asks the user only through here.
namespace tavrino {

class AgentDialogHost {
public:
    virtual ~AgentDialogHost() = default;
    // False once the window is closed or hidden: a drive then opens no further dialog.
    virtual bool windowShown() const = 0;
};

}  // namespace tavrino
