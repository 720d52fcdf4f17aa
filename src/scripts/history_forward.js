// The menu's forward item: the page steps forward through its own history.
window.history.forward();
