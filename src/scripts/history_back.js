// The menu's back item: the page steps back through its own history.
window.history.back();
