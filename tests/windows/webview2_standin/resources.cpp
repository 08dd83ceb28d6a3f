/*
 * Implements the objects behind one WebResourceRequested event: header collections, the paused
 * request, the response a handler builds, and the event arguments. All header lookups go through
 * one case-insensitive filter over an ordered HeaderList, so GetHeader, GetHeaders and Contains
 * agree on which entries match. Each Response adds itself to a process-wide set when it is
 * constructed. That set lets put_Response accept only those responses, and answer() later reads
 * them back. Every interface method except put_Response and GetDeferral begins with
 * STANDIN_UI_ONLY(). Changes to a request are reported and refused with E_NOTIMPL.
 */
#include "resources.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

#include "text.hpp"

namespace standin {

namespace {

// Compares byte by byte after std::tolower, so "Content-Type" matches "content-type". The sizes
// must match first, which also keeps std::equal within b.
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Keeps every matching entry in its original order, duplicates included; an empty result means the
// name is absent.
HeaderList named(const HeaderList& all, const std::string& name) {
  HeaderList out;
  for (const auto& h : all) {
    if (same_name(h.first, name)) out.push_back(h);
  }
  return out;
}

// The iterator owns its own list, so headers appended after this call never appear in an iterator
// already handed out.
HRESULT iterator(HeaderList list, ICoreWebView2HttpHeadersCollectionIterator** out) {
  if (out == nullptr) return E_POINTER;
  *out = new HeaderIterator(std::move(list));
  return S_OK;
}

// The out-parameter is cleared before the lookup, so a not-found result leaves it null.
HRESULT header_value(const HeaderList& all, LPCWSTR name, LPWSTR* value) {
  if (name == nullptr || value == nullptr) return E_INVALIDARG;
  *value = nullptr;
  auto found = named(all, text::narrow(name));
  if (found.empty()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  // Several values of one name read as one, comma-separated, as HTTP allows.
  std::string joined;
  // For two "Set-Cookie" entries "a=1" and "b=2" this builds "a=1, b=2"; a single entry comes back
  // unchanged.
  for (const auto& h : found) joined += (joined.empty() ? "" : ", ") + h.second;
  return text::give(joined, value);
}

// A null name or out-parameter gives E_INVALIDARG, as in header_value, rather than E_POINTER.
HRESULT contains(const HeaderList& all, LPCWSTR name, BOOL* value) {
  if (name == nullptr || value == nullptr) return E_INVALIDARG;
  *value = named(all, text::narrow(name)).empty() ? FALSE : TRUE;
  return S_OK;
}

// The whole content of a stream, from its start.
std::string read_all(IStream* stream) {
  // A null stream yields an empty string. Otherwise the stream is rewound first, so the whole body
  // is read whatever position a caller left it at.
  std::string out;
  if (stream == nullptr) return out;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  // Reads in 64 KiB chunks: a 100000-byte body takes a Read of 65536 bytes and then one of 34464
  // before a stop condition ends the loop.
  char buffer[64 * 1024];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    out.append(buffer, got);
    // Bytes from the last Read are appended before this test, so a read that returns data together
    // with S_FALSE or a failure code still contributes them.
    if (FAILED(hr) || got == 0 || hr == S_FALSE) break;
  }
  return out;
}

}  // namespace

// ---- iterator ----

HRESULT HeaderIterator::GetCurrentHeader(LPWSTR* name, LPWSTR* value) {
  STANDIN_UI_ONLY();
  if (name == nullptr || value == nullptr) return E_POINTER;
  // at_ equal to the size means iteration has moved past the last header.
  if (at_ >= headers_.size()) return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
  // The name is given first and then the value; each is a separate task-memory string.
  if (HRESULT hr = text::give(headers_[at_].first, name); FAILED(hr)) return hr;
  return text::give(headers_[at_].second, value);
}
HRESULT HeaderIterator::get_HasCurrentHeader(BOOL* has) {
  STANDIN_UI_ONLY();
  if (has == nullptr) return E_POINTER;
  *has = at_ < headers_.size();
  return S_OK;
}
HRESULT HeaderIterator::MoveNext(BOOL* has_next) {
  STANDIN_UI_ONLY();
  if (has_next == nullptr) return E_POINTER;
  // at_ never goes beyond the size. With two headers, MoveNext goes from 0 to 1 (TRUE), then 1 to
  // 2 (FALSE), then stays at 2 (FALSE).
  if (at_ < headers_.size()) ++at_;
  *has_next = at_ < headers_.size();
  return S_OK;
}

// ---- request headers ----

HRESULT RequestHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  STANDIN_UI_ONLY();
  return header_value(headers_, name, value);
}
HRESULT RequestHeaders::GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) {
  STANDIN_UI_ONLY();
  // Without this check a null name would narrow to an empty string and match nothing, giving an
  // empty iterator instead of E_INVALIDARG.
  if (name == nullptr) return E_INVALIDARG;
  return iterator(named(headers_, text::narrow(name)), value);
}
HRESULT RequestHeaders::Contains(LPCWSTR name, BOOL* value) {
  STANDIN_UI_ONLY();
  return contains(headers_, name, value);
}
HRESULT RequestHeaders::SetHeader(LPCWSTR, LPCWSTR) {
  STANDIN_UI_ONLY();
  // Changing the paused request is not modelled; nothing here needs it.
  report({{"kind", "unmodelled"}, {"what", "SetHeader on a request"}});
  return E_NOTIMPL;
}
HRESULT RequestHeaders::RemoveHeader(LPCWSTR) {
  STANDIN_UI_ONLY();
  report({{"kind", "unmodelled"}, {"what", "RemoveHeader on a request"}});
  return E_NOTIMPL;
}
HRESULT RequestHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) {
  STANDIN_UI_ONLY();
  return iterator(headers_, value);
}

// ---- response headers ----

HRESULT ResponseHeaders::AppendHeader(LPCWSTR name, LPCWSTR value) {
  STANDIN_UI_ONLY();
  if (name == nullptr || value == nullptr) return E_INVALIDARG;
  // Appends without replacing: a second value for an existing name becomes its own entry, and
  // GetHeader then joins the values with ", ".
  headers_.emplace_back(text::narrow(name), text::narrow(value));
  return S_OK;
}
HRESULT ResponseHeaders::Contains(LPCWSTR name, BOOL* value) {
  STANDIN_UI_ONLY();
  return contains(headers_, name, value);
}
HRESULT ResponseHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  STANDIN_UI_ONLY();
  return header_value(headers_, name, value);
}
HRESULT ResponseHeaders::GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) {
  STANDIN_UI_ONLY();
  if (name == nullptr) return E_INVALIDARG;
  return iterator(named(headers_, text::narrow(name)), value);
}
HRESULT ResponseHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) {
  STANDIN_UI_ONLY();
  return iterator(headers_, value);
}

// ---- request ----

Request::Request(std::string uri, std::string method, HeaderList headers, std::string body)
    : Counted("ICoreWebView2WebResourceRequest"), uri_(std::move(uri)), method_(std::move(method)),
      headers_(Ref<RequestHeaders>::adopt(new RequestHeaders(std::move(headers)))) {
  // An empty body leaves content_ unset. Otherwise SHCreateMemStream gets its own copy of the
  // bytes, so body may go away when the constructor returns.
  if (!body.empty()) {
    content_ = Ref<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  }
}
// Releases the header collection and the body stream that this request holds.
void Request::dispose() {
  headers_.reset();
  content_.reset();
}
HRESULT Request::get_Uri(LPWSTR* uri) {
  STANDIN_UI_ONLY();
  return text::give(uri_, uri);
}
HRESULT Request::put_Uri(LPCWSTR) {
  STANDIN_UI_ONLY();
  report({{"kind", "unmodelled"}, {"what", "put_Uri on a request"}});
  return E_NOTIMPL;
}
HRESULT Request::get_Method(LPWSTR* method) {
  STANDIN_UI_ONLY();
  return text::give(method_, method);
}
HRESULT Request::put_Method(LPCWSTR) {
  STANDIN_UI_ONLY();
  report({{"kind", "unmodelled"}, {"what", "put_Method on a request"}});
  return E_NOTIMPL;
}
HRESULT Request::get_Content(IStream** content) {
  STANDIN_UI_ONLY();
  if (content == nullptr) return E_POINTER;
  *content = Ref<IStream>(content_).detach();
  return S_OK;
}
HRESULT Request::put_Content(IStream*) {
  STANDIN_UI_ONLY();
  report({{"kind", "unmodelled"}, {"what", "put_Content on a request"}});
  return E_NOTIMPL;
}
HRESULT Request::get_Headers(ICoreWebView2HttpRequestHeaders** headers) {
  STANDIN_UI_ONLY();
  if (headers == nullptr) return E_POINTER;
  *headers = Ref<RequestHeaders>(headers_).detach();
  return S_OK;
}

// ---- response ----

namespace {
// Every response ever made; the stand-in keeps released objects in memory, so none is reused.
std::mutex made_mutex;
// The set is allocated once and never destroyed, so ours() can still be called while static
// objects are being torn down.
std::set<const ICoreWebView2WebResourceResponse*>& made() {
  static auto* all = new std::set<const ICoreWebView2WebResourceResponse*>;
  return *all;
}
}  // namespace

Response::Response(IStream* content, int status, std::string reason, HeaderList headers)
    : Counted("ICoreWebView2WebResourceResponse"), content_(Ref<IStream>::share(content)), status_(status),
      reason_(std::move(reason)), headers_(Ref<ResponseHeaders>::adopt(new ResponseHeaders(std::move(headers)))) {
  // Registration takes the same mutex as ours(), so a response built on one thread can be
  // recognised on another.
  std::lock_guard lock(made_mutex);
  made().insert(this);
}

Response* Response::ours(ICoreWebView2WebResourceResponse* response) {
  std::lock_guard lock(made_mutex);
  // The pointer is cast back only after it is found in the set; any other implementation of the
  // interface gives null.
  return made().count(response) ? static_cast<Response*>(response) : nullptr;
}
// Drops the stream and the header collection; status and reason stay as they were.
void Response::dispose() {
  content_.reset();
  headers_.reset();
}
HRESULT Response::get_Content(IStream** content) {
  STANDIN_UI_ONLY();
  if (content == nullptr) return E_POINTER;
  *content = Ref<IStream>(content_).detach();
  return S_OK;
}
HRESULT Response::put_Content(IStream* content) {
  STANDIN_UI_ONLY();
  // A null stream is accepted; answer() then reports an empty body.
  content_ = Ref<IStream>::share(content);
  return S_OK;
}
HRESULT Response::get_Headers(ICoreWebView2HttpResponseHeaders** headers) {
  STANDIN_UI_ONLY();
  if (headers == nullptr) return E_POINTER;
  *headers = Ref<ResponseHeaders>(headers_).detach();
  return S_OK;
}
HRESULT Response::get_StatusCode(int* status) {
  STANDIN_UI_ONLY();
  if (status == nullptr) return E_POINTER;
  *status = status_;
  return S_OK;
}
HRESULT Response::put_StatusCode(int status) {
  STANDIN_UI_ONLY();
  status_ = status;
  return S_OK;
}
HRESULT Response::get_ReasonPhrase(LPWSTR* reason) {
  STANDIN_UI_ONLY();
  return text::give(reason_, reason);
}
HRESULT Response::put_ReasonPhrase(LPCWSTR reason) {
  STANDIN_UI_ONLY();
  // A null reason becomes an empty string through text::narrow.
  reason_ = text::narrow(reason);
  return S_OK;
}
// The body is read from the start of whatever stream is current at the time of the call, so
// content replaced through put_Content is what gets answered.
Response::Answer Response::answer() { return {status_, reason_, headers_->list(), read_all(content_.get())}; }

// ---- arguments ----

void ResourceRequestedArgs::dispose() {
  request_.reset();
  response_.reset();
}
HRESULT ResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
  STANDIN_UI_ONLY();
  if (request == nullptr) return E_POINTER;
  *request = Ref<Request>(request_).detach();
  return S_OK;
}
HRESULT ResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
  STANDIN_UI_ONLY();
  if (response == nullptr) return E_POINTER;
  *response = Ref<Response>(response_).detach();
  return S_OK;
}
HRESULT ResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
  // check_put runs before the response is examined; if it fails, nothing changes.
  if (HRESULT hr = check_put(*this, *completion_, __func__); FAILED(hr)) return hr;
  // Only responses made by CreateWebResourceResponse are accepted.
  Response* ours = Response::ours(response);
  // A null response is allowed and clears any response put before. A foreign one is refused and
  // leaves the earlier response in place.
  if (response != nullptr && ours == nullptr) return E_INVALIDARG;
  response_ = Ref<Response>::share(ours);
  return S_OK;
}
HRESULT ResourceRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  return take_deferral(completion_, deferral);
}
HRESULT ResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  STANDIN_UI_ONLY();
  if (context == nullptr) return E_POINTER;
  *context = context_;
  return S_OK;
}

}  // namespace standin
