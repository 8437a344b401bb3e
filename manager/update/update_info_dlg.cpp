// The software update dialog.
