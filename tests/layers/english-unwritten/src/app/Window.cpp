// A shown text in its file, its English not written.
void Window::Build() { setWindowTitle(tr("下載")); }
