// Every UI kit component in the states that the kit tests look at. What the components report
// (clicks, changes, closes) is recorded in window.__kit.events.
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import {
  Button,
  Checkbox,
  Collapse,
  ProgressBar,
  RadioButtonGroup,
  Spinner,
  Toast,
  Tooltip,
} from '../../../src/kit/index.js';
import '../../../src/styles/global.css';

const events = [];
window.__kit = { events };
const record = (what) => events.push(what);
const params = new URLSearchParams(location.search);
const items = ['a', 'b', 'c'].map((v) => ({ label: `Item ${v}`, value: v }));

function Fixture() {
  const [checked, setChecked] = useState(false);
  const [variant, setVariant] = useState('spinner');
  const [toast, setToast] = useState(true);
  const [progress, setProgress] = useState(0);
  useEffect(() => {
    window.__kit.setProgress = setProgress;
  }, []);
  const duration = params.has('duration') ? Number(params.get('duration')) : undefined;
  return (
    <div style={{ padding: 60, display: 'flex', flexDirection: 'column', gap: 24, width: 600 }}>
      <section data-testid="progress-over"><ProgressBar value={150} max={100} /></section>
      <section data-testid="progress-zero"><ProgressBar value={0} max={0} /></section>
      <section data-testid="progress-half"><ProgressBar value={50} /></section>
      <section data-testid="progress-live"><ProgressBar value={progress} max={1000} /></section>
      <section data-testid="button-filled">
        <Button variant="filled" onClick={() => record('filled')}>Filled</Button>
      </section>
      <section data-testid="button-disabled">
        <Button variant="filled" disabled onClick={() => record('disabled')}>Disabled</Button>
      </section>
      <section data-testid="button-outlined-disabled">
        <Button disabled onClick={() => record('outlined-disabled')}>Disabled</Button>
      </section>
      <section data-testid="button-loading">
        <Button loading onClick={() => record('loading')}>
          <Spinner variant="dot" />
        </Button>
      </section>
      <section data-testid="radio-held">
        <RadioButtonGroup name="held" defaultValue="a" value="b" items={items} onChange={(v) => record(`radio:${v}`)} />
      </section>
      <section data-testid="radio-default">
        <RadioButtonGroup name="free" defaultValue="c" value={null} items={items} />
      </section>
      <section data-testid="checkbox" style={{ width: 80 }}>
        <Checkbox
          id="box"
          label="A label that is much longer than its room"
          checked={checked}
          onChange={(value) => {
            record(`check:${value}`);
            setChecked(value);
          }}
        />
      </section>
      <section data-testid="collapse">
        <Collapse>
          <Collapse.Title text="Section title" />
          <Collapse.Content>
            <p>Section body</p>
          </Collapse.Content>
        </Collapse>
      </section>
      <section data-testid="tooltip-center" style={{ alignSelf: 'center', marginTop: 40 }}>
        <Tooltip text="A tooltip text far wider than its box">
          <span>box</span>
        </Tooltip>
      </section>
      <section data-testid="tooltip-right" style={{ alignSelf: 'center', marginTop: 40 }}>
        <Tooltip placement="top-right" text="A tooltip text far wider than its box">
          <span>box</span>
        </Tooltip>
      </section>
      <section data-testid="spinner">
        <Spinner variant={variant} text="Loading" />
        <button type="button" onClick={() => setVariant('dot')}>Switch variant</button>
      </section>
      <section data-testid="toast">
        {toast ? (
          <Toast
            iconName="offline"
            text="A notice"
            duration={duration}
            onClose={() => {
              record('close');
              setToast(false);
            }}
          />
        ) : null}
      </section>
    </div>
  );
}

createRoot(document.getElementById('root')).render(<Fixture />);
