// The pool: the one place meant to create workers.
void Pool() { workers_.push_back(std::make_unique<DownloadWorker>(*this, feed, 0)); }
