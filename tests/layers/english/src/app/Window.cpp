// A shown text whose English was never written.
void Window::Build() { setWindowTitle(tr("下載")); }
