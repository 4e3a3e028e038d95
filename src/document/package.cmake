# Rebuilt package and zipper sources, added to the document target.
