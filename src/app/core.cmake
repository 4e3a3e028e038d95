# appcore: the Qt-free run helpers.
