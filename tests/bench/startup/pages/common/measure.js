// Times `count` sequential calls of `call` in batches and reports to the benchmark driver:
// { calls, batch, batchMicros: [...] }, the mean time per call of each batch in µs. A page
// cannot time a single call finely (its clock is coarse), so each batch is timed whole.
const driver = "http://127.0.0.1:47012";
const count = 10000;
const batch = 50;

export async function measure(call) {
  for (let i = 0; i < 200; ++i) await call(); // warm-up
  const batchMicros = [];
  for (let done = 0; done < count; done += batch) {
    const start = performance.now();
    for (let i = 0; i < batch; ++i) await call();
    batchMicros.push(((performance.now() - start) * 1000) / batch);
  }
  await fetch(driver + "/result", { method: "POST", body: JSON.stringify({ calls: count, batch, batchMicros }) });
}
