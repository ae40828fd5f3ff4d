// Filled in by the work that builds this part.
namespace morvik {}
