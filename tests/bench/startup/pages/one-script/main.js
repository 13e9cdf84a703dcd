// The page both programs load: a body in a colour neither window has of its own (so the driver
// can see the page itself on the screen), the window shown at once, then whatever the driver
// asks for: nothing ("rest"), or "measure": `count` sequential calls in batches, reported as
// { calls, batch, batchMicros: [...] }, the mean time per call of each batch in µs. A page
// cannot time a single call finely (its clock is coarse), so each batch is timed whole.
const driver = "http://127.0.0.1:47012";
const count = 10000;
const batch = 50;

const fw = window.__FW__;
if (fw) await fw.invoke("ready");
else await window.webkit.messageHandlers.bench.postMessage("ready");

// Asked only after two frames, so the question never competes with the first paint.
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const mode = await fetch(driver + "/mode").then((response) => response.text(), () => "rest");
// "measure-granted" times a granted framework query in place of the program's own command.
const command = mode === "measure-granted" ? "plugin:window|outer_size" : "is_maximized";
const call = fw ? () => fw.invoke(command) : () => window.webkit.messageHandlers.bench.postMessage("ping");
if (mode.startsWith("measure")) {
  for (let i = 0; i < 200; ++i) await call(); // warm-up
  const batchMicros = [];
  for (let done = 0; done < count; done += batch) {
    const start = performance.now();
    for (let i = 0; i < batch; ++i) await call();
    batchMicros.push(((performance.now() - start) * 1000) / batch);
  }
  await fetch(driver + "/result", { method: "POST", body: JSON.stringify({ calls: count, batch, batchMicros }) });
}
