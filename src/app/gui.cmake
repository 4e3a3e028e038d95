# app and dotm-repair: the Qt program.
