// The test side of an end-to-end test page: reports to the test's loopback server and runs the
// commands the test sends. The server is at a fixed port on the test's own loopback (each
// test runs in a private network namespace, or alone when it cannot have one).
//
//   report(object)   POST /report with the object as JSON
//   serve()          long-polls GET /command for the next command's id, takes it with
//                    GET /take?id=..., and runs it:
//     { id, kind: "invoke", name, args }  -> report { type: "result", id, ok, value }
//     { id, kind: "listen", event }       -> report { type: "listening", id, ok, value } and then
//                                            { type: "event", n, event, payload } per emission
//                                            (n counts the page's received events from 1)
//     { id, kind: "unlisten", event }     -> report { type: "unlistened", id, ok }
//     { id, kind: "reload" }              -> reloads the page
//     { id, kind: "navigate", url }       -> loads `url` in place of the page
//     { id, kind: "follow", url, calls }  -> follows a link to `url` that never replaces the page
//                                            (a download), calling "echo" `calls` times meanwhile;
//                                            report { type: "followed", id, failures: [...] }.
//                                            The calls are made here, not fetched one by one:
//                                            the link's load may cancel the page's fetches.
export const reportBase = "http://127.0.0.1:47011";

export function report(what) {
  return fetch(reportBase + "/report", { method: "POST", body: JSON.stringify(what) }).catch(() => {});
}

const unlisteners = new Map();
// Set before a reload, so this page takes no further command from the server: one taken by a
// page on its way out would be lost.
let stopped = false;
// Reports travel on separate connections and may arrive out of order; events carry the
// order in which the page received them, and every result says how many had arrived.
let eventsReceived = 0;

async function run(command) {
  const fw = window.__FW__;
  switch (command.kind) {
    case "invoke":
      try {
        const value = await fw.invoke(command.name, command.args);
        await report({ type: "result", id: command.id, ok: true, value: value === undefined ? null : value, events: eventsReceived });
      } catch (error) {
        await report({ type: "result", id: command.id, ok: false, value: error, isString: typeof error === "string", events: eventsReceived });
      }
      break;
    case "listen":
      try {
        const unlisten = await fw.listen(command.event, (event) =>
          report({ type: "event", n: ++eventsReceived, event: event.event, payload: event.payload }),
        );
        unlisteners.set(command.event, unlisten);
        await report({ type: "listening", id: command.id, ok: true, value: null });
      } catch (error) {
        await report({ type: "listening", id: command.id, ok: false, value: error });
      }
      break;
    case "unlisten": {
      const unlisten = unlisteners.get(command.event);
      unlisteners.delete(command.event);
      if (unlisten) await unlisten();
      await report({ type: "unlistened", id: command.id, ok: !!unlisten });
      break;
    }
    case "reload":
      stopped = true;
      location.reload();
      break;
    case "navigate":
      stopped = true;
      location.href = command.url;
      break;
    case "follow": {
      location.href = command.url;
      const failures = [];
      for (let i = 0; i < command.calls; ++i) {
        try {
          const value = await window.__FW__.invoke("echo", { after: i });
          if (!value || value.after !== i) failures.push({ i, value });
        } catch (error) {
          failures.push({ i, error: String(error) });
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      // Keep trying to report: a fetch may still be cut off by the link's load.
      for (let attempt = 0; attempt < 20; ++attempt) {
        const sent = await fetch(reportBase + "/report", {
          method: "POST",
          body: JSON.stringify({ type: "followed", id: command.id, failures }),
        }).then((response) => response.ok, () => false);
        if (sent) break;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      break;
    }
    default:
      await report({ type: "result", id: command.id, ok: false, value: "unknown command kind" });
  }
}

export async function serve() {
  while (!stopped) {
    let response;
    try {
      response = await fetch(reportBase + "/command");
    } catch (error) {
      await new Promise((resolve) => setTimeout(resolve, 200));
      continue;
    }
    if (response.status !== 200 || stopped) continue;
    const { id } = await response.json();
    const taken = await fetch(reportBase + "/take?id=" + id).catch(() => null);
    if (!taken || taken.status !== 200 || stopped) continue;
    // Commands start in the order the test sent them; a slow one does not hold up the next.
    run(await taken.json());
  }
}
