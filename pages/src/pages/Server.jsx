// The development stub: no window opens it.
import { Button } from '../kit/index.js';
import Placeholder from './Placeholder.jsx';
import styles from './Placeholder.module.css';

export default function Server() {
  return (
    <Placeholder route="server" title="웹 서버">
      <input className={styles.field} type="text" defaultValue="http://localhost:3000" aria-label="웹 서버" />
      <Button variant="filled">확인</Button>
    </Placeholder>
  );
}
