// The page-side half of the command bridge.
//
// The framework injects this script at document start into the top-level frame of the
// application's own pages (the asset origin), and nowhere else: not into frames, not into
// pages of other origins. It runs before any script of the page and offers one frozen,
// read-only global:
//
//   window.__FW__.invoke(name, args = {}) -> Promise
//       Calls the native command `name` with the JSON object `args`. The promise resolves with
//       the command's JSON reply (null, a boolean, a text, an object ...). It rejects with the
//       failure as a plain value - for every framework and program failure a string, never an
//       Error object - e.g. "Command nope not found" or "Command plugin:window|show not
//       allowed by ACL".
//
//   window.__FW__.listen(event, handler) -> Promise<unlisten>
//       Subscribes `handler` to the application event `event`. Each emission calls
//       handler({ event, id, payload }) in emission order. The promise resolves once the
//       subscription is in place, with an `unlisten()` function that ends it (and itself
//       returns a promise). Subscriptions end with the page: a reload starts with none.
//
// Transport. Every call posts one text to the "fw" script message handler: the JSON object
//   { k: load key, c: command name, a: args, w: window label, v: web view label }
// and the handler's reply is a text: "1" + JSON value to resolve, "0" + JSON value to reject.
// The load key is a fresh random secret for every load of the top-level page, handed to this
// script only; it stays inside this closure. A call without the current key (another frame,
// another origin, an earlier page) is refused by the framework as not allowed.
//
// Events. `listen` registers the handler here under a number and tells the framework through
// the command "plugin:event|listen" { event, handler: number }; `unlisten` sends
// "plugin:event|unlisten" { event, eventId: number }. For each emission the framework calls
// window.__FW_EVENT__(key, event, [numbers...], payload) in the page.
//
// This file is one function expression; the framework appends the call with the load's
// settings: ({ key, window, webview }).
(function (init) {
  "use strict";

  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.fw;
  if (!channel) return;

  // Taken now, before any page script runs, so later changes to these globals by the page do
  // not reach the key or the replies.
  const key = init.key;
  const postMessage = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const listeners = new Map();
  let nextListenerId = 1;

  function settle(reply) {
    const text = String(reply);
    const value = parse(text.slice(1));
    if (text[0] === "1") return value;
    throw value;
  }

  function transportError(error) {
    throw String(error && error.message ? error.message : error);
  }

  function invoke(name, args) {
    let message;
    try {
      message = stringify({
        k: key,
        c: String(name),
        a: args === undefined ? {} : args,
        w: init.window,
        v: init.webview,
      });
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return postMessage(message).then(settle, transportError);
  }

  function listen(event, handler) {
    if (typeof handler !== "function") return Promise.reject("listen: the handler must be a function");
    const id = nextListenerId++;
    listeners.set(id, handler);
    return invoke("plugin:event|listen", { event: String(event), handler: id }).then(
      function () {
        return function unlisten() {
          listeners.delete(id);
          return invoke("plugin:event|unlisten", { event: String(event), eventId: id });
        };
      },
      function (error) {
        listeners.delete(id);
        throw error;
      },
    );
  }

  function dispatch(givenKey, event, ids, payload) {
    if (givenKey !== key) return;
    for (const id of ids) {
      const handler = listeners.get(id);
      if (!handler) continue;
      try {
        handler({ event: event, id: id, payload: payload });
      } catch (error) {
        // One failing handler must not keep the event from the others; the error still
        // reaches the page's error reporting.
        setTimeout(function () {
          throw error;
        }, 0);
      }
    }
  }

  const fixed = { enumerable: false, configurable: false, writable: false };
  defineProperty(window, "__FW__", Object.assign({ value: freeze({ invoke: invoke, listen: listen }) }, fixed));
  defineProperty(window, "__FW_EVENT__", Object.assign({ value: dispatch }, fixed));
})
