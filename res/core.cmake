# resources: the template package and the progress page as compiled-in bytes.
