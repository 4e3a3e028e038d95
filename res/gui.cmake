# Qt resources of the pages, and the help file.
