/*
 * Declares the COM objects that model one WebResourceRequested event. HeaderList keeps header
 * pairs in arrival order, with duplicates. RequestHeaders, ResponseHeaders and HeaderIterator each
 * own such a list, and each iterator receives its own snapshot. Request owns its headers and an
 * optional body stream, while Response owns its stream, status, reason and headers and can flatten
 * them into an Answer. ResourceRequestedArgs ties a Request to a shared Completion and to
 * whichever Response a handler puts, and response() exposes that Response to the code that
 * finishes the event.
 */
#pragma once
// WebResourceRequested: the request the browser paused, the response the caller builds, their
// headers, and the event's arguments.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com.hpp"
#include "event_args.hpp"

namespace standin {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Walks its own HeaderList starting at the first entry; an empty list has no current header from
// the start.
class HeaderIterator final : public ICoreWebView2HttpHeadersCollectionIterator, public Counted {
 public:
  explicit HeaderIterator(HeaderList headers)
      : Counted("ICoreWebView2HttpHeadersCollectionIterator"), headers_(std::move(headers)) {}
  STANDIN_UNKNOWN(ICoreWebView2HttpHeadersCollectionIterator, IID_ICoreWebView2HttpHeadersCollectionIterator)
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override;
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override;

 private:
  HeaderList headers_;
  // Index of the current header, from 0 up to headers_.size(), where the size means past the end.
  size_t at_ = 0;
};

// A read-only view of the request's headers: lookups work, while SetHeader and RemoveHeader are
// refused.
class RequestHeaders final : public ICoreWebView2HttpRequestHeaders, public Counted {
 public:
  explicit RequestHeaders(HeaderList headers) : Counted("ICoreWebView2HttpRequestHeaders"), headers_(std::move(headers)) {}
  STANDIN_UNKNOWN(ICoreWebView2HttpRequestHeaders, IID_ICoreWebView2HttpRequestHeaders)
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override;

 private:
  HeaderList headers_;
};

// Response headers that a handler may only append to; the final list is read through list().
class ResponseHeaders final : public ICoreWebView2HttpResponseHeaders, public Counted {
 public:
  explicit ResponseHeaders(HeaderList headers)
      : Counted("ICoreWebView2HttpResponseHeaders"), headers_(std::move(headers)) {}
  STANDIN_UNKNOWN(ICoreWebView2HttpResponseHeaders, IID_ICoreWebView2HttpResponseHeaders)
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) override;
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override;
  // Returns the live list, not a copy, so later AppendHeader calls show through the reference.
  const HeaderList& list() const { return headers_; }

 private:
  HeaderList headers_;
};

class Request final : public ICoreWebView2WebResourceRequest, public Counted {
 public:
  Request(std::string uri, std::string method, HeaderList headers, std::string body);
  STANDIN_UNKNOWN(ICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override;
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override;

 private:
  void dispose() override;
  std::string uri_;
  std::string method_;
  // Created by the constructor and cleared by dispose.
  Ref<RequestHeaders> headers_;
  // Null when the request was made with an empty body.
  Ref<IStream> content_;
};

// Each instance adds itself to a process-wide set in its constructor, which is how ours() tells it
// apart from other implementations of the interface.
class Response final : public ICoreWebView2WebResourceResponse, public Counted {
 public:
  Response(IStream* content, int status, std::string reason, HeaderList headers);
  STANDIN_UNKNOWN(ICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse)
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override;
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;

  // What the browser is given: status, reason, headers and the whole body read from the stream.
  struct Answer {
    // Status and reason as last put, headers in the order they were appended, and the body read in
    // full from the stream's start.
    int status;
    std::string reason;
    HeaderList headers;
    std::string body;
  };
  Answer answer();
  // The stand-in's own response behind an interface pointer, or null for anyone else's.
  static Response* ours(ICoreWebView2WebResourceResponse* response);

 private:
  void dispose() override;
  // May be null, either from the constructor or from put_Content(nullptr).
  Ref<IStream> content_;
  int status_;
  std::string reason_;
  Ref<ResponseHeaders> headers_;
};

// Arguments for one request; completion_ is a shared_ptr, so the completion can outlive these
// arguments.
class ResourceRequestedArgs final : public ICoreWebView2WebResourceRequestedEventArgs, public Counted {
 public:
  ResourceRequestedArgs(std::shared_ptr<Completion> c, Ref<Request> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : Counted("ICoreWebView2WebResourceRequestedEventArgs"), completion_(std::move(c)), request_(std::move(request)),
        context_(context) {}
  STANDIN_UNKNOWN(ICoreWebView2WebResourceRequestedEventArgs, IID_ICoreWebView2WebResourceRequestedEventArgs)
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;
  // The response, if one was put; only a response this stand-in made can be read.
  Response* response() const { return response_.get(); }

 private:
  void dispose() override;
  std::shared_ptr<Completion> completion_;
  Ref<Request> request_;
  // Empty until a handler calls put_Response with a response that ours() recognises.
  Ref<Response> response_;
  // Fixed at construction and returned unchanged by get_ResourceContext.
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

}  // namespace standin
