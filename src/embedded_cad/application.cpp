/*
 * Implements the root automation object of the embedded CAD and the drawings it holds. The
 * application owns the drawing list and the active drawing; the collection keeps no list of its
 * own and reads the application's on each call. A drawing added through the collection goes back
 * to the application, which names it, stores it and makes it active.
 */
#include "automation/registry.h"
#include "embedded_cad/model.h"

namespace embedded_cad {

using automation::Variant;

std::shared_ptr<Application> Application::create() {
  // Registration passes the shared pointer itself, so it has to follow construction; the cookie is
  // kept for the destructor to revoke.
  auto application = std::make_shared<Application>(Private{});
  // As the desktop application does, every instance is the running one while it lives, however it was
  // made: a second attach by identifier finds the first instead of starting another.
  application->runningCookie_ = automation::registry::registerActiveObject(host::kProgId, application);
  return application;
}

Application::~Application() { automation::registry::revokeActiveObject(runningCookie_); }

const automation::Members<Application>& Application::members() {
  static const auto table = automation::Members<Application>("CadApplication")
                                .property(1, "Visible", &Application::visible, &Application::setVisible)
                                .get(2, "ActiveDocument", &Application::activeDocumentOrFail, {}, "CadDocument")
                                .get(3, "Documents", &Application::documents, {}, "CadDocuments");
  return table;
}

std::shared_ptr<Document> Application::activeDocumentOrFail() const {
  // There is no active drawing until the first addDocument, so a fresh application raises here.
  if (!active_) throw automation::cadFailure(kNoDocument);
  return active_;
}

std::shared_ptr<Documents> Application::documents() {
  // The view is held weakly: while a caller keeps one, later calls return that same object, and
  // otherwise a new one is made.
  if (auto view = documentsView_.lock()) return view;
  auto view = std::make_shared<Documents>(std::static_pointer_cast<Application>(shared_from_this()));
  documentsView_ = view;
  return view;
}

std::shared_ptr<Document> Application::addDocument() {
  auto self = std::static_pointer_cast<Application>(shared_from_this());
  // The number is the list size before the append plus one, so the first drawing is Drawing1.dwg.
  auto document = Document::create(self, "Drawing" + std::to_string(documents_.size() + 1) + ".dwg");
  documents_.push_back(document);
  active_ = document;
  return document;
}

void Application::notifyUpdate(Document& document, const std::string& handle) {
  if (observer_) observer_(document, handle);
}

// ---------------------------------------------------------------------------------------------------------

const automation::Members<Documents>& Documents::members() {
  static const auto table = automation::Members<Documents>("CadDocuments")
                                .method(1, "Add", &Documents::add, {}, "CadDocument")
                                .get(2, "Count", &Documents::count)
                                .get(3, "Item", &Documents::item, {"index"}, "CadDocument")
                                .enumerator(&Documents::enumerate);
  return table;
}

std::shared_ptr<Document> Documents::add() { return application_->addDocument(); }

int32_t Documents::count() const { return static_cast<int32_t>(application_->documentList().size()); }

std::shared_ptr<Document> Documents::item(int32_t index) const {
  const auto& list = application_->documentList();
  // Indexes start at 0: with two drawings 0 and 1 are accepted, while -1 and 2 raise.
  if (index < 0 || index >= static_cast<int32_t>(list.size())) throw automation::cadFailure(kInvalidIndex);
  return list[index];
}

std::vector<Variant> Documents::enumerate() {
  // The list is copied at the call, so a drawing added during a walk does not appear in it.
  std::vector<Variant> out;
  for (const auto& document : application_->documentList()) out.emplace_back(automation::ObjectPtr(document));
  return out;
}

}  // namespace embedded_cad
